#!/usr/bin/python3
"""Writes tessel's bash completion from tessel's own --help texts: the subcommands and options
of each command, the options that take a value, and each command's file arguments by their
extensions (the table below, which must name every positional that --help shows).

Usage: make_completion.py PROGRAM OUTPUT
"""
import sys

import cli_help

# What each positional argument completes to: files of these extensions (and folders to
# reach them), or nothing for one that is no file.
HEX = ["hex"]
CARD = ["vmu", "bin", "dcm"]
SAVE = ["dci", "vms"]
PNG = ["png"]
ARGUMENTS = {
    ("flash", "FILE"): HEX,
    ("vmu save", "FILE"): CARD,
    ("vmu load", "FILE"): CARD,
    ("vmu ls", "CARD"): CARD,
    ("vmu check", "CARD"): CARD,
    ("vmu export", "CARD"): CARD,
    ("vmu export", "NAME"): None,
    ("vmu export", "OUT"): SAVE,
    ("vmu import", "CARD"): CARD,
    ("vmu import", "SAVE"): SAVE,
    ("vmu rm", "CARD"): CARD,
    ("vmu rm", "NAME"): None,
    ("vmu copy", "FROM"): CARD,
    ("vmu copy", "TO"): CARD,
    ("vmu copy", "NAME"): None,
    ("vmu format", "CARD"): CARD,
    ("vmu icon", "FILE"): CARD + SAVE + ["vmi"],
    ("vmu icon", "PNG"): PNG,
}
# Option values that are folders, and those that are a file or a folder; other values are not
# completed.
FOLDER_VALUES = {"DIR"}
PATH_VALUES = {"FILE|DIR"}

TEMPLATE = r"""
# bash completion for tessel: its commands, their options, and file arguments by their
# extensions. Made from tessel's --help texts when tessel was built.

# The subcommands of command $1 ("" for tessel itself).
_tessel_subcommands()
{
    case $1 in
%(subcommands)s
    esac
}

# The options of command $1 and those of the commands above it.
_tessel_options()
{
    case $1 in
%(options)s
    esac
}

# What the value of option $1 is: "folder", "path" (a file or a folder), "other", or nothing
# for an option without one.
_tessel_value()
{
    case $1 in
%(values)s
    esac
}

# The extension patterns of the arguments of command $1, one word each ("-": no file); a
# last word ending in "..." stands for all further arguments.
_tessel_arguments()
{
    case $1 in
%(arguments)s
    esac
}

_tessel()
{
    local cur prev words cword split
    _init_completion -s || return

    # The command named so far and the arguments it has been given.
    local command="" arguments=0 i word
    for ((i = 1; i < cword; i++)); do
        word=${words[i]}
        if [[ $word == -* ]]; then
            if [[ $word != *=* && -n $(_tessel_value "$word") ]]; then
                ((i++))
                [[ ${words[i]} == = ]] && ((i++))
            fi
        elif ((arguments == 0)) && [[ " $(_tessel_subcommands "$command") " == *" $word "* ]]; then
            command=${command:+$command }$word
        else
            ((arguments++))
        fi
    done

    case $(_tessel_value "$prev") in
        folder)
            _filedir -d
            return
            ;;
        path)
            _filedir
            return
            ;;
        other)
            return
            ;;
    esac
    $split && return

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$(_tessel_options "$command")" -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
        return
    fi
    local subcommands
    subcommands=$(_tessel_subcommands "$command")
    if [[ -n $subcommands ]]; then
        COMPREPLY=($(compgen -W "$subcommands" -- "$cur"))
        return
    fi
    local kinds kind
    read -ra kinds <<<"$(_tessel_arguments "$command")"
    ((${#kinds[@]} > 0)) || return
    if ((arguments < ${#kinds[@]})); then
        kind=${kinds[arguments]}
    elif [[ ${kinds[-1]} == *... ]]; then
        kind=${kinds[-1]}
    else
        return
    fi
    kind=${kind%%...}
    [[ $kind != - ]] && _filedir "$kind"
} &&
    complete -F _tessel tessel
"""


def case(label, value):
    return '        "%s") echo "%s" ;;' % (label, value)


def pattern(extensions):
    """An extglob pattern of the extensions, in lower and upper case."""
    if extensions is None:
        return "-"
    return "@(%s)" % "|".join(e for ext in extensions for e in (ext, ext.upper()))


def main():
    program, output = sys.argv[1:3]
    root = cli_help.read(program)
    subcommands, options, values, arguments = [], [], {}, []
    known = set()
    for command in root.walk():
        name = " ".join(command.path)
        if command.subcommands:
            subcommands.append(case(name, " ".join(sub.path[-1] for sub in command.subcommands)))
        # A command takes the options of the commands above it too, but for their help.
        inherited = [o for above in root.walk() if above.path == command.path[:len(above.path)]
                     and above is not command for o in above.all_options()
                     if "--help" not in o.names and "--version" not in o.names]
        names = [n for o in command.all_options() + inherited for n in o.names]
        options.append(case(name, " ".join(names)))
        for option in command.all_options():
            kind = "folder" if option.value in FOLDER_VALUES else "path" \
                if option.value in PATH_VALUES else "other" if option.value else ""
            for n in option.names:
                if values.setdefault(n, kind) != kind:
                    raise ValueError("option %s takes different values in different commands" % n)
        kinds = []
        for positional in command.all_positionals():
            key = (name, positional.names[0])
            if key not in ARGUMENTS:
                raise KeyError("%s: tessel %s takes %s, which the completion does not know"
                               % (sys.argv[0], name, key[1]))
            known.add(key)
            kinds.append(pattern(ARGUMENTS[key]) + ("..." if positional.repeated else ""))
        if kinds:
            arguments.append(case(name, " ".join(kinds)))
    if known != set(ARGUMENTS):
        raise KeyError("%s: --help no longer shows %s"
                       % (sys.argv[0], sorted(set(ARGUMENTS) - known)))
    value_cases = ['        %s) echo %s ;;' % (n, k) for n, k in sorted(values.items()) if k]
    with open(output, "w") as file:
        file.write(TEMPLATE.lstrip("\n") % {"subcommands": "\n".join(subcommands),
                               "options": "\n".join(options),
                               "values": "\n".join(value_cases),
                               "arguments": "\n".join(arguments)})


if __name__ == "__main__":
    main()
