"""The constants' side of scripts/check-contract: what the page spells in ui/src/bridge/constants.ts
against the backend's value. A text constant against the backend's string literal; a record
constant against the backend's value-initialised struct (`DownloadState{}`: each member's
initialiser in src/types/records.hpp, or none: "", 0, false, null, [] or the nested record's own),
key by key through the record's JSON form. Only literals are read on either side; anything else
is reported rather than guessed."""
import json
import re

from contract_records import NUMBERS, PAGE_NAMES

# The page's text constant -> (the backend file, the constant's name there).
TEXTS = {"BOOKING_AUTH_PREFIX": ("src/booking/booking.hpp", "booking::kAuthPrefix")}
# The page's record constant -> the backend struct whose value-initialised form it is.
RECORDS = {"initialDownload": "DownloadState", "defaultRemoteConfig": "RemoteConfig"}

STRING = r'"(?:[^"\\]|\\.)*"'
NUMBER = r"-?\d+(?:\.\d+)?"


class Unreadable(Exception):
    pass


# ---- the backend


def cpp_text(header, qualified):
    name = qualified.split("::")[-1]
    m = re.search(rf"\b{name}\s*=\s*({STRING})\s*;", header)
    if not m:
        raise Unreadable(f"{qualified} is not a string literal")
    return json.loads(m.group(1))


def cpp_default(ctype, init, backend):
    """The value a member of `ctype` holds with initialiser `init` (none: value-initialised)."""
    ctype = ctype.strip()
    if init is None or init == "":
        if ctype == "std::string":
            return ""
        if ctype == "bool":
            return False
        if ctype in NUMBERS:
            return 0
        if ctype.startswith("std::optional<"):
            return None
        if ctype.startswith("std::vector<"):
            return []
        if ctype in backend.forms:
            return cpp_record_default(ctype, backend)
    elif re.fullmatch(STRING, init) and ctype == "std::string":
        return json.loads(init)
    elif init in ("true", "false") and ctype == "bool":
        return init == "true"
    elif re.fullmatch(NUMBER, init) and ctype in NUMBERS:
        return json.loads(init)
    raise Unreadable(f"cannot read the default of a {ctype}" + (f" = {init}" if init else ""))


def cpp_record_default(name, backend):
    """Key -> value of `name{}` as its JSON form writes it, inlined records' keys included."""
    out = {}
    for key, member in backend.forms[name]:
        m = backend.structs[name][member]
        if key is None:
            out.update(cpp_record_default(m.type, backend))
        else:
            try:
                out[key] = cpp_default(m.type, m.init, backend)
            except Unreadable as e:
                raise Unreadable(f"{name}::{member}: {e}") from None
    return out


# ---- the page

TOKEN = re.compile(rf"\s+|//[^\n]*|({STRING}|{NUMBER}|Object\.freeze|[A-Za-z_]\w*|[{{}}(),:;])")


def tokens(text):
    pos, out = 0, []
    while pos < len(text):
        m = TOKEN.match(text, pos)
        if not m:
            raise Unreadable(f"cannot read {text[pos:pos + 20]!r}")
        if m.group(1):
            out.append(m.group(1))
        pos = m.end()
    return out


def ts_value(toks, i):
    """The literal at toks[i] (a text, number, true/false/null, an object, Object.freeze of one)
    and the index after it."""
    t = toks[i]
    if t == "Object.freeze":
        if toks[i + 1] != "(":
            raise Unreadable("Object.freeze without (")
        value, i = ts_value(toks, i + 2)
        if toks[i] != ")":
            raise Unreadable("Object.freeze( without )")
        return value, i + 1
    if t == "{":
        obj, i = {}, i + 1
        while toks[i] != "}":
            key = json.loads(toks[i]) if toks[i].startswith('"') else toks[i]
            if toks[i + 1] != ":":
                raise Unreadable(f"key {key} without :")
            obj[key], i = ts_value(toks, i + 2)
            if toks[i] == ",":
                i += 1
            elif toks[i] != "}":
                raise Unreadable(f"{toks[i]!r} after the value of {key}")
        return obj, i + 1
    if t.startswith('"') or re.fullmatch(NUMBER, t):
        return json.loads(t), i + 1
    if t in ("true", "false", "null"):
        return {"true": True, "false": False, "null": None}[t], i + 1
    raise Unreadable(f"{t!r} is not a literal")


def ts_constants(text):
    """Name -> (declared type or None, value, cast with `as`) for each exported constant read."""
    out = {}
    for m in re.finditer(r"^export const (\w+)(?::\s*(\w+))?\s*=\s*", text, re.M):
        try:
            toks = tokens(text[m.end():text.find(";\n", m.end()) + 1])
            value, i = ts_value(toks, 0)
        except (Unreadable, IndexError) as e:
            out[m.group(1)] = (m.group(2), Unreadable(str(e) or "its value ends early"), False)
            continue
        out[m.group(1)] = (m.group(2), value, i < len(toks) and toks[i] == "as")
    return out


# ---- both


def same(a, b):
    """Equal as JSON values: 0 and 0.0 are, false and 0 are not."""
    if isinstance(a, dict) and isinstance(b, dict):
        return a.keys() == b.keys() and all(same(a[k], b[k]) for k in a)
    return (type(a) is bool, a) == (type(b) is bool, b)


def compare_record(name, ours, theirs, problems, prefix=""):
    for key in ours.keys() - theirs.keys():
        problems.append(f"constant {name}: key `{prefix}{key}` ({json.dumps(ours[key], ensure_ascii=False)}) "
                        f"is in the backend's default but missing from constants.ts")
    for key in theirs.keys() - ours.keys():
        problems.append(f"constant {name}: key `{prefix}{key}` is in constants.ts but the backend has no such key")
    for key in sorted(ours.keys() & theirs.keys()):
        a, b = ours[key], theirs[key]
        if isinstance(a, dict) and isinstance(b, dict):
            compare_record(name, a, b, problems, f"{prefix}{key}.")
        elif not same(a, b):
            problems.append(f"constant {name}: key `{prefix}{key}` is {json.dumps(a, ensure_ascii=False)} "
                            f"in the backend but {json.dumps(b, ensure_ascii=False)} in constants.ts")


def compare_text(name, value, read):
    path, qualified = TEXTS[name]
    ours = cpp_text(read(path), qualified)
    if value != ours:
        return [f"constant {name} is {json.dumps(value, ensure_ascii=False)} in constants.ts "
                f"but {qualified} is {json.dumps(ours, ensure_ascii=False)}"]
    return []


def compare_record_constant(name, declared, value, cast, backend):
    record = RECORDS[name]
    ours = cpp_record_default(record, backend)
    page_name = PAGE_NAMES.get(record, record)
    problems = []
    if declared != page_name or cast:
        problems.append(f"constant {name} must be declared `: {page_name}` without `as`, "
                        f"so that TypeScript reports a missing key")
    if not isinstance(value, dict):
        return problems + [f"constant {name}: constants.ts holds {value!r}, not a record"]
    compare_record(name, ours, value, problems)
    return problems


def compare(read, page_text, backend):
    """`read(path)`: the text of a file of the tree."""
    problems = []
    constants = ts_constants(page_text)
    for name in [*TEXTS, *RECORDS]:
        if name not in constants:
            problems.append(f"constant {name}: constants.ts exports no such constant")
            continue
        declared, value, cast = constants[name]
        if isinstance(value, Unreadable):
            problems.append(f"constant {name}: cannot read its value in constants.ts: {value}")
            continue
        try:
            if name in TEXTS:
                problems += compare_text(name, value, read)
            else:
                problems += compare_record_constant(name, declared, value, cast, backend)
        except Unreadable as e:
            problems.append(f"constant {name}: {e}")
    return problems
