"""The commands' and events' side of scripts/check-contract. The backend's commands are the
dispatcher's table (src/app/dispatch.cpp: each entry's name, the keys and types its OVIX_ARG and
OVIX_TEXT_ARG readers read, and the body it calls), each body's result type its declaration in a
commands.hpp; the events are the `Event<Payload>` constants of src/core/events.hpp. The page's side
is contract.ts's `Commands` and `Events`. Types are compared in contract_records' spelling."""
import re
from dataclasses import dataclass, field

READER = re.compile(r'OVIX_ARG\(\s*\w+\s*,\s*(?P<type>[^,]+?)\s*,\s*"(?P<key>\w+)"\s*\)'
                    r'|OVIX_TEXT_ARG\(\s*\w+\s*,\s*"(?P<text_key>\w+)"')
TEXT_ARG_TYPE = "std::string"  # what OVIX_TEXT_ARG reads, by its definition


@dataclass
class Command:
    args: list = field(default_factory=list)  # [(key, type)] in reading order
    result: str = ""
    problems: list = field(default_factory=list)


def block(text, opening):
    """The text between `opening` and the first line that closes it; none without `opening`."""
    start = text.find(opening)
    if start < 0:
        return None
    end = re.compile(r"^\}", re.M).search(text, start)
    return text[start + len(opening):end.start() if end else len(text)]


# ---- the backend


def declarations(headers):
    """Body name -> the C++ type inside its Result<...>, from the commands.hpp files."""
    out = {}
    for text in headers:
        out.update((m.group(2), m.group(1)) for m in re.finditer(r"^Result<(.+?)>\s+(\w+)\(", text, re.M))
    return out


def backend_command(name, entry, declared, backend):
    command = Command()
    for r in READER.finditer(entry):
        key, ctype = (r.group("key"), r.group("type")) if r.group("key") else (r.group("text_key"), TEXT_ARG_TYPE)
        command.args.append((key, backend.type(ctype)))
    for stray in re.findall(r'"([^"]*)"', READER.sub("", entry)):
        command.problems.append(f"command `{name}` spells \"{stray}\" outside its argument readers")
    body = re.search(r"\bcommands::(\w+)", entry)
    if not body:
        command.problems.append(f"command `{name}`: its table entry calls no commands:: body")
    elif body.group(1) not in declared:
        command.problems.append(f"command `{name}`: no commands.hpp declares its body "
                                f"`Result<...> {body.group(1)}(...)`")
    else:
        command.result = backend.type(declared[body.group(1)])
    return command


def backend_commands(table, headers, backend):
    declared = declarations(headers)
    entries = list(re.finditer(r'^\s*\{"([a-z_]+)",\s*(?:true|false),', table, re.M))
    commands = {}
    for i, m in enumerate(entries):
        entry = table[m.end():entries[i + 1].start() if i + 1 < len(entries) else len(table)]
        commands[m.group(1)] = backend_command(m.group(1), entry, declared, backend)
    return commands


def backend_events(text, backend):
    """Event name -> payload type, in declaration order; none when kNames lists another count."""
    events = {m.group(2): backend.type(m.group(1))
              for m in re.finditer(r'^inline constexpr Event<(.+?)> k\w+\{"([a-z-]+)"\};', text, re.M)}
    listed = re.findall(r"\bk[A-Z]\w*", block(text, "kNames[] = {") or "")
    return events, len(listed)


# ---- the page


def page_commands(text, page):
    commands = {}
    for m in re.finditer(r"^\s*(\w+): \{ args: (NoArgs|\{([^}]*)\}); result: (.+?) \};$",
                         block(text, "export interface Commands {") or "", re.M):
        args = [(k, page.type(t)) for k, t in re.findall(r"(\w+)\??\s*:\s*([^;]+)", m.group(3) or "")]
        commands[m.group(1)] = Command(args, page.type(m.group(4)))
    return commands


def page_events(text, page):
    return {m.group(1): page.type(m.group(2))
            for m in re.finditer(r'^\s*"([a-z-]+)":\s*(.+?);\s*$', block(text, "export interface Events {") or "",
                                 re.M)}


# ---- both


def compare_command(name, ours, theirs):
    problems = list(ours.problems)
    our_keys, their_keys = [k for k, _ in ours.args], [k for k, _ in theirs.args]
    if our_keys != their_keys:
        problems.append(f"command `{name}` reads {our_keys} in the backend but the page sends {their_keys}")
    their_types = dict(theirs.args)
    for key, ctype in ours.args:
        if key in their_types and ctype != their_types[key]:
            problems.append(f"command `{name}`: argument `{key}` is {ctype} in the backend "
                            f"but {their_types[key]} in contract.ts")
    if ours.result and ours.result != theirs.result:
        problems.append(f"command `{name}`: result is {ours.result} in the backend but {theirs.result} in contract.ts")
    return problems


def compare_commands(ours, theirs):
    problems = []
    for name in ours.keys() - theirs.keys():
        problems.append(f"command `{name}` is in the dispatcher's table but not in contract.ts")
    for name in theirs.keys() - ours.keys():
        problems.append(f"command `{name}` is in contract.ts but not in the dispatcher's table")
    for name in sorted(ours.keys() & theirs.keys()):
        problems += compare_command(name, ours[name], theirs[name])
    return problems


def compare_events(ours, theirs):
    problems = []
    for name in sorted(ours.keys() - theirs.keys()):
        problems.append(f'event "{name}" is in events.hpp but not in contract.ts')
    for name in sorted(theirs.keys() - ours.keys()):
        problems.append(f'event "{name}" is in contract.ts but not in events.hpp')
    for name in sorted(ours.keys() & theirs.keys()):
        if ours[name] != theirs[name]:
            problems.append(f'event "{name}": payload is {ours[name]} in events.hpp but {theirs[name]} in contract.ts')
    return problems
