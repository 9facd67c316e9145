"""The command tree of a CLI11 program, read from its own --help texts: each command's
description, usage, options, positionals, option groups and subcommands, and the footer
(tessel's own lists the exit statuses; its commands' point to it in one line).

The manual page and the shell completion are made from this tree, so they say what --help
says. CLI11 lays an entry out as its name field padded to 30 columns and its description
after it; a name field of 28 columns or more stands alone, with the description on the lines
below, indented to column 30. An option group indents all of its lines by two more.
"""
import re
import subprocess
from dataclasses import dataclass, field

NAME_COLUMNS = 30
MARKERS = re.compile(r" (Needs|Excludes): | REQUIRED\b")


@dataclass
class Entry:
    """One option or positional: `--wait SECONDS:FLOAT in [0 - 86400]=60`."""
    field: str  # the name field as --help shows it
    description: str = ""

    @property
    def names(self):
        return self.field.split(" ", 1)[0].split(",")

    @property
    def positional(self):
        return not self.names[0].startswith("-")

    @property
    def value(self):
        """What follows the names up to the first of Needs, Excludes or REQUIRED: the value's
        name and type (empty for a flag)."""
        rest = self.field.split(" ", 1)[1] if " " in self.field else ""
        marker = MARKERS.search(" " + rest)
        return (rest[:marker.start()] if marker else rest).strip()

    @property
    def repeated(self):
        return self.value.endswith("...")


@dataclass
class Group:
    name: str
    description: str = ""
    rule: str = ""
    positionals: list = field(default_factory=list)
    options: list = field(default_factory=list)


@dataclass
class Command:
    path: list  # the subcommand names from the program down, e.g. ["vmu", "save"]
    description: str = ""
    usage: str = ""
    positionals: list = field(default_factory=list)
    options: list = field(default_factory=list)
    groups: list = field(default_factory=list)
    subcommands: list = field(default_factory=list)  # Command, in --help's order
    footer: str = ""

    def all_positionals(self):
        return self.positionals + [p for g in self.groups for p in g.positionals]

    def all_options(self):
        return self.options + [o for g in self.groups for o in g.options]

    def walk(self):
        yield self
        for sub in self.subcommands:
            yield from sub.walk()


def indent_of(line):
    return len(line) - len(line.lstrip(" "))


def read_entry(line, base):
    """The entry that starts on `line`, whose entries are indented by `base` + 2."""
    head = line[base:base + NAME_COLUMNS]
    if len(line) > base + NAME_COLUMNS and head.endswith(" ") and line[base + NAME_COLUMNS] != " ":
        return Entry(head.strip(), line[base + NAME_COLUMNS:].strip())
    return Entry(line.strip())


def parse(text, path):
    """One command's --help text (without its subcommands' own texts)."""
    command = Command(list(path))
    lines = text.rstrip("\n").split("\n")
    if not lines[0].startswith("Usage:"):
        command.description = lines.pop(0).strip()
    if not lines or not lines[0].startswith("Usage: "):
        raise ValueError("no usage line in the help of %s" % " ".join(path))
    command.usage = lines.pop(0)[len("Usage: "):].strip()

    section, base, group, entry, footer = None, 0, None, None, []
    for line in lines:
        if not line.strip():
            entry = None
            continue
        if section == "footer":
            footer.append(line)
            continue
        # A heading alone on its line, or, at the left edge, a footer's "Heading: text".
        heading = re.fullmatch(r"( *)(\w[\w ]*):", line) or re.fullmatch(r"()(\w[\w ]*): .*",
                                                                          line)
        group_heading = re.fullmatch(r"\[Option Group: (.*)\]", line)
        if group_heading:
            group = Group(group_heading.group(1))
            command.groups.append(group)
            section, base, entry = "group", 2, None
        elif heading and indent_of(line) <= base:
            if indent_of(line) == 0:
                group, base = None, 0
            section, entry = heading.group(2), None
            if section not in ("Options", "Positionals", "Subcommands"):
                section, group, base = "footer", None, 0
                footer.append(line)
        elif section == "group":
            if line.strip().startswith("["):
                group.rule = line.strip().strip("[]")
            else:
                group.description = line.strip()
        elif indent_of(line) == base + 2:
            entry = read_entry(line, base)
            if section == "Subcommands":
                command.subcommands.append(entry)
            else:
                owner = group if group else command
                (owner.options if section == "Options" else owner.positionals).append(entry)
        elif entry is not None and indent_of(line) > base + 2:
            entry.description = (entry.description + " " + line.strip()).strip()
        else:
            raise ValueError("unexpected line in the help of %s: %r" % (" ".join(path), line))
    command.footer = "\n".join(footer)
    return command


def read(program, path=()):
    """The command tree of `program` from `path` down, each command's text from
    `program PATH... --help`."""
    text = subprocess.run([program, *path, "--help"], capture_output=True, text=True,
                          check=True).stdout
    command = parse(text, path)
    command.subcommands = [read(program, (*path, sub.names[0])) for sub in command.subcommands]
    return command
