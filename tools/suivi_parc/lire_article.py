#!/usr/bin/env python3
"""Reader of fleet-tracking configuration articles, written from the article's layout alone.

An article is a run of 128-byte records. Record 0 (type A): byte 0 the record-type character A,
bytes 1-2 the CRC-16 of the article from byte 3 to its end (high byte of the register first),
items from byte 3. Every later record (type B): byte 0 the record-type character B, items from
byte 1. An item is an article id (1 byte, never 0), a length L (1 byte) and L value bytes; it
never spans two records; a zero byte where an id would stand starts the zero fill of the rest of
the record.

The CRC: a 16-bit register from 0; each byte enters above the register (b * 65536 + r), then 8
steps: odd -> shift right and XOR 0x8408, even -> shift right.

Usage: lire_article.py [--type-a C] [--type-b C] FILE...
Prints one line per item "id<TAB>hex value" for each file, or "fault: ..." for a file that does
not read, with a line "--" between files; exits 0 when every file reads, else 1.
Also: lire_article.py --crc TEXT prints the register in 4 hexadecimal digits; --id KEY prints the
article id a decimal key gives.
lire_article.py --historique [--type-a C] [--type-b C] FILE reads a configuration history file:
the 12-character creation date, then articles back to back, each a type A record followed by its
type B records. Prints "date<TAB>text", then for each article "article<TAB>number of records"
and its item lines; exits 1 with "fault: ..." when the file breaks the layout.
"""
import sys

RECORD = 128


def crc16(data):
    r = 0
    for b in data:
        v = b * 65536 + r
        for _ in range(8):
            v = (v >> 1) ^ 0x8408 if v & 1 else v >> 1
        r = v
    return r


def id_of_key(key):
    v = 0
    for c in key:
        v = v * 10 + (ord(c) - ord('0'))
    return v % 256


def read(article, type_a=None, type_b=None):
    """The items of the article as (record, id, value) tuples; raises ValueError on a fault."""
    if len(article) == 0 or len(article) % RECORD != 0:
        raise ValueError("length %d is not a multiple of %d" % (len(article), RECORD))
    stored = (article[1] << 8) | article[2]
    computed = crc16(article[3:])
    if stored != computed:
        raise ValueError("CRC %04X stored, %04X computed" % (stored, computed))
    items = []
    for k in range(len(article) // RECORD):
        rec = article[k * RECORD:(k + 1) * RECORD]
        if rec[RECORD - 1] != 0:
            raise ValueError("record %d: last byte is not 0" % k)
        expected = type_a if k == 0 else type_b
        if expected is not None and rec[0] != ord(expected):
            raise ValueError("record %d: type character %r" % (k, chr(rec[0])))
        p = 3 if k == 0 else 1
        while p < RECORD:
            if rec[p] == 0:
                if any(rec[p:]):
                    raise ValueError("record %d: bytes after the zero fill at %d" % (k, p))
                break
            if p + 1 >= RECORD:
                raise ValueError("record %d: item at %d has no length" % (k, p))
            n = rec[p + 1]
            if p + 2 + n > RECORD - 1:
                raise ValueError("record %d: item %d at %d spans records" % (k, rec[p], p))
            items.append((k, rec[p], bytes(rec[p + 2:p + 2 + n])))
            p += 2 + n
    return items


def read_history(data, type_a="A", type_b="B"):
    """(creation date, [article bytes]) of a history file; raises ValueError on a fault."""
    if len(data) < 12:
        raise ValueError("history of %d bytes has no creation date" % len(data))
    date = data[:12].decode("latin-1")
    rest = data[12:]
    if len(rest) % RECORD != 0:
        raise ValueError("articles of %d bytes are not whole records" % len(rest))
    articles = []
    for k in range(len(rest) // RECORD):
        rec = rest[k * RECORD:(k + 1) * RECORD]
        if rec[0] == ord(type_a):
            articles.append(bytearray(rec))
        elif rec[0] == ord(type_b) and articles:
            articles[-1] += rec
        else:
            raise ValueError("record %d: type character %r" % (k, chr(rec[0])))
    return date, [bytes(a) for a in articles]


def main(argv):
    if len(argv) == 3 and argv[1] == "--crc":
        print("%04X" % crc16(argv[2].encode("latin-1")))
        return 0
    if len(argv) == 3 and argv[1] == "--id":
        print(id_of_key(argv[2]))
        return 0
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    type_a = type_b = None
    files = []
    args = argv[1:]
    history = False
    if args and args[0] == "--historique":
        history = True
        args = args[1:]
    while args:
        if args[0] in ("--type-a", "--type-b") and len(args) > 1:
            if args[0] == "--type-a":
                type_a = args[1]
            else:
                type_b = args[1]
            args = args[2:]
        else:
            files.append(args[0])
            args = args[1:]
    status = 0
    if history:
        for name in files:
            with open(name, "rb") as f:
                data = f.read()
            try:
                date, articles = read_history(data, type_a or "A", type_b or "B")
                print("date\t%s" % date)
                for article in articles:
                    items = read(article, type_a, type_b)
                    print("article\t%d" % (len(article) // RECORD))
                    for _, ident, value in items:
                        print("%d\t%s" % (ident, value.hex().upper()))
            except ValueError as e:
                print("fault: %s" % e)
                status = 1
        return status
    for n, name in enumerate(files):
        if n:
            print("--")
        with open(name, "rb") as f:
            article = f.read()
        try:
            items = read(article, type_a, type_b)
        except ValueError as e:
            print("fault: %s" % e)
            status = 1
            continue
        for _, ident, value in items:
            print("%d\t%s" % (ident, value.hex().upper()))
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
