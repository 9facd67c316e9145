#!/usr/bin/python3
"""Writes a gzipped manual page from its template.

The template is roff with @NAME@ fields: @VERSION@ and @DATE@ come from the top entry of the
Debian changelog, others from --set NAME=VALUE, and the rest from the program's own --help:
- with --cli PROGRAM (a CLI11 program, subcommands and all): @SUMMARY@, @SYNOPSIS@,
  @DESCRIPTION@, @OPTIONS@, @COMMANDS@ and @EXIT_STATUS@;
- with --plain PROGRAM (a "usage:" line, "  --option VALUE  text" lines, then paragraphs
  "Heading: text"): @USAGE@, @OPTIONS@, and one field for each paragraph, named by its
  heading (@CONTROL_LINES@ for "Control lines:"), each of which the template must place.

Usage: make_manpage.py TEMPLATE CHANGELOG OUTPUT.gz [--cli|--plain PROGRAM]
                       [--set NAME=VALUE]...
"""
import argparse
import email.utils
import gzip
import re
import subprocess

import cli_help


def escaped(text):
    """Text as roff shows it: backslashes kept, and a hyphen that starts a word (an option)
    roff's minus sign, which a page shows as the hyphen-minus one types, never as a dash."""
    text = text.replace("\\", "\\e")
    return re.sub(r"(?<![\w.])-", r"\\-", text)


def line(text):
    """A line of text that roff cannot take for a request."""
    return "\\&" + text if text.startswith((".", "'")) else text


def release(changelog):
    """The version and the date (YYYY-MM-DD) of the changelog's top entry."""
    with open(changelog) as file:
        text = file.read()
    version = re.match(r"\S+ \(([^)]+)\)", text).group(1)
    date = re.search(r"^ -- .*?>  (.+)$", text, re.M).group(1)
    return version, email.utils.parsedate_to_datetime(date).strftime("%Y-%m-%d")


def entry(item):
    """A .TP paragraph for an option or positional: its names bold, its value italic, the rest
    of its name field as --help shows it."""
    names = ",".join(item.names)
    rest = item.field[len(names):].strip()
    value = item.value
    tag = ("\\fI%s\\fR" if item.positional else "\\fB%s\\fR") % escaped(names)
    if value:
        tag += " \\fI%s\\fR" % escaped(value)
        rest = rest[len(value):].strip()
    if rest:
        tag += " " + escaped(rest)
    return [".TP", line(tag), line(escaped(item.description))]


def entries(items):
    """The paragraphs of the options and positionals, less the help option that every command
    has (the OPTIONS section names it once)."""
    return [text for item in items if "--help" not in item.names for text in entry(item)]


def synopsis(root):
    """The usage of the program and of each command that takes no further subcommand."""
    out = [".nf"]
    for command in root.walk():
        if command.subcommands and command is not root:
            continue
        words = command.usage.split(" ")
        depth = 1 + len(command.path)
        out.append(line("\\fB%s\\fR %s" % (escaped(" ".join(words[:depth])),
                                            escaped(" ".join(words[depth:])))))
    out.append(".fi")
    return out


def command_section(command):
    """A subsection for one command: its usage, what it does, its arguments and options."""
    out = [".SS " + '"%s"' % escaped(command.usage), line(escaped(command.description))]
    out += entries(command.positionals + command.options)
    for group in command.groups:
        out += [".PP", line(escaped("%s (%s):" % (group.description.strip(),
                                                  group.rule.lower())))]
        out += [".RS"] + entries(group.positionals + group.options) + [".RE"]
    if command.subcommands:
        out += [".PP", line(escaped("Commands: " + ", ".join(
            " ".join(sub.path) for sub in command.subcommands) + "."))]
    # What a command's footer says besides the exit status (which has a section of its own), a
    # list laid out in columns as --help shows it.
    own = command.footer.split("Exit status:")[0].strip("\n")
    if own:
        heading, *rest = own.split("\n")
        out += [".PP", line(escaped(heading)), ".nf"] + [line(escaped(text)) for text in rest]
        out += [".fi"]
    return out


def exit_status(footer):
    """The footer's "Exit status:" list as .TP paragraphs."""
    out = []
    for text in footer.split("\n")[1:]:
        status = re.match(r"  (\d+)  (.*)", text)
        if status:
            out += [".TP", "\\fB%s\\fR" % status.group(1), line(escaped(status.group(2)))]
        elif out:
            out[-1] += " " + escaped(text.strip())
    return out


def cli_fields(program):
    """The fields of a CLI11 program's page."""
    root = cli_help.read(program)
    if not root.footer.startswith("Exit status:"):
        raise ValueError("%s --help ends without its exit status" % program)
    commands = []
    for command in root.walk():
        if command is not root:
            commands += command_section(command)
    options = [text for option in root.options for text in entry(option)]
    return {
        "SUMMARY": escaped(root.description.rstrip(".")),
        "SYNOPSIS": "\n".join(synopsis(root)),
        "DESCRIPTION": line(escaped(root.description)),
        "OPTIONS": "\n".join(options),
        "COMMANDS": "\n".join(commands),
        "EXIT_STATUS": "\n".join(exit_status(root.footer)),
    }


def plain_fields(program):
    """The fields of a page of a program whose --help is a usage line, options and paragraphs."""
    text = subprocess.run([program, "--help"], capture_output=True, text=True,
                          check=True).stdout
    lines = text.rstrip("\n").split("\n")
    usage = re.fullmatch(r"usage: (\S+) (.*)", lines[0])
    if not usage:
        raise ValueError("%s --help starts without its usage line" % program)
    fields = {"USAGE": "\\fB%s\\fR %s" % (escaped(usage.group(1)), escaped(usage.group(2)))}
    options, paragraph = [], None
    for text in lines[1:]:
        option = re.fullmatch(r"  (-\S*(?: \S+)?)\s{2,}(.*)", text)
        heading = re.fullmatch(r"(\w[\w ]*): (.*)", text)
        if option:
            options.append(cli_help.Entry(option.group(1), option.group(2)))
            paragraph = None
        elif heading:
            paragraph = heading.group(1).upper().replace(" ", "_")
            fields[paragraph] = escaped(heading.group(2))
        elif text.startswith("  ") and (paragraph or options):
            if paragraph:
                fields[paragraph] += " " + escaped(text.strip())
            else:
                options[-1].description += " " + text.strip()
        else:
            raise ValueError("unexpected line in %s --help: %r" % (program, text))
    fields["OPTIONS"] = "\n".join(text for option in options for text in entry(option))
    return fields


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("template")
    parser.add_argument("changelog")
    parser.add_argument("output")
    source = parser.add_mutually_exclusive_group()
    source.add_argument("--cli", metavar="PROGRAM")
    source.add_argument("--plain", metavar="PROGRAM")
    parser.add_argument("--set", action="append", default=[], metavar="NAME=VALUE")
    args = parser.parse_args()

    version, date = release(args.changelog)
    fields = {"VERSION": version, "DATE": date}
    fields.update(pair.split("=", 1) for pair in args.set)
    help_fields = cli_fields(args.cli) if args.cli else plain_fields(args.plain) if args.plain \
        else {}
    fields.update(help_fields)
    with open(args.template) as file:
        text = file.read()
    unused = [name for name in help_fields if "@%s@" % name not in text]
    if unused:
        raise KeyError("%s does not place @%s@ from --help" % (args.template, "@, @".join(unused)))

    def field(match):
        if match.group(1) not in fields:
            raise KeyError("%s: no value for @%s@" % (args.template, match.group(1)))
        return fields[match.group(1)]

    page = re.sub(r"@([A-Z_]+)@", field, text)
    # No name and no time in the gzip header: the same page gives the same bytes.
    with open(args.output, "wb") as file:
        file.write(gzip.compress(page.encode(), compresslevel=9, mtime=0))


if __name__ == "__main__":
    main()
