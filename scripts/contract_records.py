"""The records' side of scripts/check-contract: each record's JSON form as the backend declares it
(the struct and its `json_form` table in src/types/records.hpp) against its interface in
ui/src/bridge/contract.ts, key by key, each key's type reduced to one spelling on both sides:
`string`, `number`, `boolean`, a record's or an enum's name, `T[]`, `T | null` for a key the
backend writes as null when it holds nothing, and `null` alone for no value at all. The commands'
and events' check spells its types with the same readers (`Backend.type`, `Page.type`)."""
import re
from dataclasses import dataclass, field

# Backend record name -> the page's name for it, where the two differ.
PAGE_NAMES = {"Progress": "UpdateProgress"}
# The contract's own interfaces, not records.
NOT_RECORDS = {"Commands", "Events"}

NUMBERS = {"double", "float"} | {f"std::{s}int{n}_t" for s in ("", "u") for n in (8, 16, 32, 64)}


@dataclass
class Outcome:
    problems: list = field(default_factory=list)
    count: int = 0


# ---- the backend


@dataclass
class Member:
    type: str
    init: str | None  # its initialiser as written, none without one


def cpp_structs(header):
    """Struct name -> {member: Member}."""
    structs = {}
    for m in re.finditer(r"^struct (\w+) \{\n(.*?)^\};", header, re.M | re.S):
        members = {}
        for line in m.group(2).splitlines():
            d = re.match(r"\s+([\w:<>, ]+?)\s+(\w+)(?:\s*=\s*([^;]*?)|\{([^};]*)\})?\s*;", line)
            if d and "operator" not in line:
                init = d.group(3) if d.group(3) is not None else d.group(4)
                members[d.group(2)] = Member(d.group(1), init.strip() if init is not None else None)
        structs[m.group(1)] = members
    return structs


def cpp_forms(header):
    """Record name -> [(key, member) or (None, inlined member)] in table order."""
    forms = {}
    for m in re.finditer(r"json_form\(json::Of<(\w+)>\)\s*\{\s*return json::record<\w+>\((.*?)\);\n\}", header, re.S):
        entries = []
        for e in re.finditer(r'json::(?:field|defaulted)\("(\w+)",\s*&\w+::(\w+)\)|json::inlined\(&\w+::(\w+)\)',
                             m.group(2)):
            entries.append((e.group(1), e.group(2)) if e.group(1) else (None, e.group(3)))
        forms[m.group(1)] = entries
    return forms


def cpp_enums(header, writer):
    """Enum name -> the set of its names as written (its to_string cases)."""
    enums = {}
    for name in re.findall(r"^enum class (\w+)", header, re.M):
        enums[name] = set(re.findall(rf'case {name}::\w+:\s*return "([^"]*)";', writer))
    return enums


def cpp_type(t, forms, enums):
    t = t.strip()
    if t == "std::string":
        return "string"
    if t == "bool":
        return "boolean"
    if t in NUMBERS:
        return "number"
    m = re.fullmatch(r"std::optional<(.+)>", t)
    if m:
        return cpp_type(m.group(1), forms, enums) + " | null"
    m = re.fullmatch(r"std::vector<(.+)>", t)
    if m:
        return array_of(cpp_type(m.group(1), forms, enums))
    if t in forms or t in enums:
        return PAGE_NAMES.get(t, t)
    return f"<C++ {t}>"


def cpp_keys(name, structs, forms, enums):
    """Key -> type for the record `name`, inlined records' keys included."""
    keys = {}
    for key, member in forms[name]:
        ctype = structs.get(name, {}).get(member, Member("?", None)).type
        if key is None:
            keys.update(cpp_keys(ctype, structs, forms, enums))
        else:
            keys[key] = cpp_type(ctype, forms, enums)
    return keys


@dataclass
class Backend:
    """The records' header read once."""
    structs: dict
    forms: dict
    enums: dict

    def type(self, t):
        """A C++ type in the contract's spelling; `void` (no value) is null."""
        return "null" if t.strip() == "void" else cpp_type(t, self.forms, self.enums)


def read_backend(header, writer):
    return Backend(cpp_structs(header), cpp_forms(header), cpp_enums(header, writer))


# ---- the page


def ts_interfaces(text):
    """Interface name -> (parent or None, {key: (TS type, marked optional)})."""
    out = {}
    for m in re.finditer(r"^export interface (\w+)(?: extends (\w+))? \{\n(.*?)^\}", text, re.M | re.S):
        keys = {}
        for d in re.finditer(r"^\s+(\w+)(\??):\s*(.+?);\s*$", m.group(3), re.M):
            keys[d.group(1)] = (d.group(3), bool(d.group(2)))
        out[m.group(1)] = (m.group(2), keys)
    return out


def ts_aliases(text):
    return dict(re.findall(r"^export type (\w+) = (.+?);\s*$", text, re.M))


def array_of(t):
    return f"({t})[]" if " " in t else f"{t}[]"


def ts_type(t, aliases):
    """One spelling of a page type: string literals fall into `string` when the union allows any
    string, a union of string literals keeps its alias' name (an enum on the backend's side)."""
    parts = [p.strip() for p in t.split("|")]
    expanded = []
    for p in parts:
        alias = aliases.get(p)
        if alias and "string" in parts and all(a.strip().startswith('"') for a in alias.split("|")):
            expanded += [a.strip() for a in alias.split("|")]
        else:
            expanded.append(p)
    if "string" in expanded:
        expanded = [p for p in expanded if not p.startswith('"')]
    nullable = "null" in expanded
    rest = [ts_single(p, aliases) for p in expanded if p != "null"]
    if not rest:
        return "null"
    base = " | ".join(sorted(set(rest)))
    return base + " | null" if nullable else base


def ts_single(p, aliases):
    m = re.fullmatch(r"\(?(.+?)\)?\[\]", p)
    if m:
        return array_of(ts_type(m.group(1), aliases))
    m = re.fullmatch(r"Array<(.+)>", p)
    if m:
        return array_of(ts_type(m.group(1), aliases))
    return p


def ts_keys(name, interfaces, aliases, out):
    parent, keys = interfaces[name]
    result = ts_keys(parent, interfaces, aliases, out) if parent in interfaces else {}
    for key, (t, optional) in keys.items():
        if optional:
            out.problems.append(f"contract.ts: `{name}.{key}` is marked optional, but the backend writes every key")
        result[key] = ts_type(t, aliases)
    return result


def ts_literals(t):
    return {p.strip().strip('"') for p in t.split("|")}


@dataclass
class Page:
    """contract.ts read once."""
    interfaces: dict
    aliases: dict

    def type(self, t):
        return ts_type(t.strip(), self.aliases)


def read_page(text):
    return Page(ts_interfaces(text), ts_aliases(text))


# ---- both


def compare(backend, page):
    out = Outcome()
    structs, forms, enums = backend.structs, backend.forms, backend.enums
    interfaces, aliases = page.interfaces, page.aliases
    if not forms or not interfaces:
        out.problems.append("found no record tables or no interfaces: the layout of the sources changed")
        return out
    for name in sorted(set(structs) - set(forms)):
        out.problems.append(f"records.hpp: struct {name} has no json_form table")
    for name in sorted(set(structs) & set(forms)):
        for member in sorted(set(structs[name]) - {m for _, m in forms[name]}):
            out.problems.append(f"records.hpp: {name}::{member} has no field in its json_form table")

    page_records = set(interfaces) - NOT_RECORDS
    for name in sorted(forms):
        page_name = PAGE_NAMES.get(name, name)
        if page_name not in interfaces:
            out.problems.append(f"record {name} is in records.hpp but contract.ts has no interface {page_name}")
            continue
        page_records.discard(page_name)
        ours, theirs = cpp_keys(name, structs, forms, enums), ts_keys(page_name, interfaces, aliases, out)
        for key in ours.keys() - theirs.keys():
            out.problems.append(f"record {name}: key `{key}` ({ours[key]}) is written by the backend "
                                f"but missing from contract.ts")
        for key in theirs.keys() - ours.keys():
            out.problems.append(f"record {name}: key `{key}` ({theirs[key]}) is in contract.ts "
                                f"but the backend has no such key")
        for key in sorted(ours.keys() & theirs.keys()):
            if ours[key] != theirs[key]:
                out.problems.append(f"record {name}: key `{key}` is {ours[key]} in the backend "
                                    f"but {theirs[key]} in contract.ts")
        out.count += 1
    for name in sorted(page_records):
        out.problems.append(f"contract.ts: interface {name} has no record in records.hpp")

    for name, names in sorted(enums.items()):
        page_name = PAGE_NAMES.get(name, name)
        if page_name not in aliases:
            out.problems.append(f"enum {name} is in records.hpp but contract.ts has no type {page_name}")
        elif ts_literals(aliases[page_name]) != names:
            out.problems.append(f"enum {name} writes {sorted(names)} but contract.ts's {page_name} "
                                f"is {sorted(ts_literals(aliases[page_name]))}")
    return out
