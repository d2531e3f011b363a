"""What a report made from a summary must share with the report of its log,
and where two such reports first differ."""

# What a summary does not keep: the sample lines (a list under "lines" with
# "linesSeen" beside it), and the inventory's account of the files read and
# of the summaries among them.
FILE_ANALYSES = ("files", "sources", "summaries")


def comparable(document):
    def strip(node, inventory=False):
        if isinstance(node, dict):
            return {k: strip(v, inventory or node.get("id") == "inventory") for k, v in node.items()
                    if k != "linesSeen" and not (k == "lines" and isinstance(v, list))
                    and not (inventory and k in FILE_ANALYSES)}
        if isinstance(node, list):
            return [strip(v, inventory) for v in node]
        return node

    return {key: strip(document[key]) for key in ("summary", "chapters", "advice", "skipped") if key in document}


def first_difference(a, b, where=""):
    if type(a) is not type(b):
        return f"{where}: {str(a)[:120]} / {str(b)[:120]}"
    if isinstance(a, dict):
        for key in sorted(set(a) | set(b)):
            if key not in a or key not in b:
                return f"{where}.{key}: only in {'the log' if key in a else 'the summary'}"
            found = first_difference(a[key], b[key], f"{where}.{key}")
            if found:
                return found
        return None
    if isinstance(a, list):
        if len(a) != len(b):
            return f"{where}: {len(a)} items / {len(b)}"
        for i, (x, y) in enumerate(zip(a, b)):
            found = first_difference(x, y, f"{where}[{i}]")
            if found:
                return found
        return None
    return None if a == b else f"{where}: {str(a)[:120]} / {str(b)[:120]}"
