"""The symbol lines of many archives from one run of nm, for the tree's
checkers (check_layers.py, check_unity_seams.py): one process instead of
one per archive, which costs most of a check's time."""
import subprocess


def archive_symbols(nm, archives, *options):
    """(archive, member, fields) of every symbol line nm prints for the
    archives with -A ("archive:member:value type name"); fields are the line's
    words after the member ([type, name] for an undefined symbol, [value,
    type, name] for a defined one)."""
    unique = list(dict.fromkeys(archives))  # in the order given
    if not unique:
        return
    out = subprocess.run([nm, "-A", *options, *unique], capture_output=True, text=True, check=True).stdout
    longest_first = sorted(unique, key=len, reverse=True)
    archive = None
    for line in out.splitlines():
        # nm prints each archive's lines together, in the order given: the
        # others are looked through only when the archive changes.
        if archive is None or not line.startswith(archive + ":"):
            archive = next((a for a in longest_first if line.startswith(a + ":")), None)
            if archive is None:
                continue
        member, sep, rest = line[len(archive) + 1:].partition(":")
        if not sep:
            member, rest = None, member  # an object file given alone
        fields = rest.split()
        if fields:
            yield archive, member, fields
