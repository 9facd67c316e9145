#!/usr/bin/python3
"""Read-only anonymous FTP server on 127.0.0.1 for the download tests.

Serves --root at a free port and prints "PORT <n>" once it listens. With --stall NAME, a RETR
of a file called NAME opens the transfer, sends the first half of the file and then nothing
more, without ever finishing. With --refuse-login, no login is accepted. The anonymous user
may not change folders, so a client that does CWD instead of naming the whole path fails.
With --hold PATH, a RETR is not answered while PATH exists (a test or a driver keeps the program
on its download screen until it has seen it); PATH.held is made once a RETR waits so. With --stop-file PATH, the server ends once PATH
exists or --root is gone (for a client that cannot signal it, as a Windows test under wine
cannot).
"""
import argparse
import logging
import os
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--stall", default="")
    parser.add_argument("--refuse-login", action="store_true")
    parser.add_argument("--stop-file", default="")
    parser.add_argument("--hold", default="")
    args = parser.parse_args()

    class Handler(FTPHandler):
        def ftp_RETR(self, file):
            if args.hold and os.path.exists(args.hold):
                open(args.hold + ".held", "w").close()
            while args.hold and os.path.exists(args.hold):
                time.sleep(0.02)  # one client at a time: nothing else waits on this loop
            if not args.stall or os.path.basename(file) != args.stall:
                return super().ftp_RETR(file)
            with open(file, "rb") as stalled:
                data = stalled.read()
            self.respond("150 Opening data connection.")
            if self.data_channel is not None:
                self.data_channel.push(data[: len(data) // 2])
            return None

    authorizer = DummyAuthorizer()
    if not args.refuse_login:
        # Read only, and no change of folder: every file must be asked for by its whole path.
        authorizer.add_anonymous(args.root, perm="lr")
    Handler.authorizer = authorizer

    logging.basicConfig(level=logging.WARNING)
    server = FTPServer(("127.0.0.1", 0), Handler)
    print("PORT", server.address[1], flush=True)
    if not args.stop_file:
        server.serve_forever()
        return
    while os.path.isdir(args.root) and not os.path.exists(args.stop_file):
        server.serve_forever(timeout=0.2, blocking=False)
    server.close_all()


if __name__ == "__main__":
    main()
