#!/usr/bin/env python3
"""Writes the committed corpus of damaged settings files into
tests/data/damaged/ (or the folder given). The files are small; the large
cases are made at run time by damaged_files.py. Deterministic: the same
bytes on every run, so the corpus only changes when this list does.

    make_damaged_corpus.py [FOLDER]"""

import os
import random
import sys

HEAD = b"[Last Used Items]\n"


def random_bytes(seed, n):
    return random.Random(seed).randbytes(n)


def without_line_breaks(data):
    return data.replace(b"\n", b"_").replace(b"\r", b"_")


CORPUS = {
    # Bytes that are no INI file at all.
    "random_bytes.ini": random_bytes(1, 4096),
    "random_bytes_around_the_section.ini":
        random_bytes(2, 1000) + b"\n" + HEAD + b"String=alpha ; beta\n" + random_bytes(3, 1000),
    "random_bytes_in_another_key.ini":
        b"[Blob]\ndata=" + without_line_breaks(random_bytes(4, 2000)) + b"\n" + HEAD + b"String=alpha ; beta\n",
    "random_bytes_in_the_value.ini":
        HEAD + b"String=" + without_line_breaks(random_bytes(5, 2000)) + b"\n[After]\nk=v\n",
    "nul_bytes_only.ini": b"\0" * 64,
    # NUL bytes in and around the value, the section and the key.
    "nul_in_the_value.ini": HEAD + b"String=al\0pha ; \0beta\0 ; gam\0\0ma\n",
    "nul_around_the_value.ini": HEAD + b"String=\0alpha;beta\0\n\0\0[Next]\0\nk=v\0\n",
    "nul_in_the_key_line.ini": HEAD + b"Str\0ing=hidden\nString=alpha ; beta\0\n",
    "nul_in_the_section_name.ini": b"[Last Used\0Items]\nString=hidden\n" + HEAD + b"String=alpha ; beta\n",
    "nul_before_the_section.ini": b"\0\0\0" + HEAD + b"String=alpha ; beta\n",
    # Line endings.
    "lone_cr_endings.ini": b"[Other]\rk=v\r[Last Used Items]\rString=alpha ; beta\rAfter=1\r",
    "mixed_line_endings.ini": b"[Other]\r\nk=v\n[Last Used Items]\rString= alpha ; beta \r\nAfter=1\n",
    "cr_cr_lf_endings.ini": b"[Last Used Items]\r\r\nString=alpha ; beta\r\r\nAfter=1\r\r\n",
    "blank_lines_only.ini": b"\n\n\r\n\r\r  \t\n",
    # Byte-order marks.
    "utf8_byte_order_mark.ini": b"\xef\xbb\xbf[Last Used Items]\r\nString=alpha ; beta\r\n",
    "utf8_byte_order_mark_twice.ini": b"\xef\xbb\xbf\xef\xbb\xbf" + HEAD + b"String=alpha ; beta\n",
    "utf16_little_endian.ini": b"\xff\xfe" + (HEAD + b"String=alpha ; beta\n").decode().encode("utf-16-le"),
    "utf16_big_endian.ini": b"\xfe\xff" + (HEAD + b"String=alpha ; beta\n").decode().encode("utf-16-be"),
    # Cut short.
    "truncated_last_line.ini": HEAD + b"String=alpha ; beta ; gam",
    "truncated_after_the_equals_sign.ini": HEAD + b"String=",
    "truncated_in_the_key.ini": HEAD + b"Str",
    "truncated_section_header.ini": b"[Other]\nk=v\n[Last Used Ite",
    "truncated_utf8_character.ini": HEAD + b"String=caf\xc3\xa9 ; na\xc3",
    # Sections and keys twice.
    "section_twice_other_letter_case.ini":
        b"[last used items]\nString=first ; one\n[LAST USED ITEMS]\nString=second ; two\n",
    "section_twice_key_only_in_the_second.ini": HEAD + b"Other=1\n[last used items]\nString=second ; two\n",
    "key_twice.ini": HEAD + b"String=one ; two\nstring=three ; four\nSTRING = five\n",
    "key_twice_in_two_sections.ini": b"[Other]\nString=not ; this\n" + HEAD + b"String=alpha ; beta\n",
    # Odd but readable lines.
    "key_without_equals_sign.ini": HEAD + b"String\nString=alpha ; beta\n",
    "blanks_and_tabs_around_names.ini": b"  [ Last Used Items ]  \n\t String \t=\t alpha ; beta \t\n",
    "value_of_blanks_only.ini": HEAD + b"String=   \t  \n",
    "value_of_separators_only.ini": HEAD + b"String= ; ;; ; \n",
    "value_with_equals_signs.ini": HEAD + b"String=a=b ; c==d ; =\n",
    "value_with_control_characters.ini": HEAD + b"String=\x01alpha\x02 ; \x1bbeta\x7f ; \x0bgamma\x0c\n",
    "value_in_windows_1252.ini": HEAD + b"String=caf\xe9 ; na\xefve ; \x80\x85\x99 ; \xff\n",
    "value_not_valid_utf8.ini": HEAD + b"String=\xc3\x28 ; \xa0\xa1 ; \xf0\x28\x8c\x28 ; \xed\xa0\x80\n",
    "unterminated_section_header.ini": b"[Last Used Items\nString=x ; y\n",
    "text_after_the_section_header.ini": b"[Last Used Items] trailing ; text\nString=x ; y\n",
    "commented_keys.ini": HEAD + b";String=commented\n#String=also\n  ; String=indented\nString=real ; one\n",
    "key_before_any_section.ini": b"String=orphan ; value\n[Other]\nk=v\n",
    "very_long_section_name.ini": b"[" + b"x" * 10000 + b"]\nk=v\n" + HEAD + b"String=a ; b\n",
    "very_long_key_line_before.ini": HEAD + b"Long=" + b"y" * 20000 + b"\nString=a ; b\n",
}


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "data", "damaged")
    os.makedirs(folder, exist_ok=True)
    for name, data in sorted(CORPUS.items()):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    print("%d files written to %s" % (len(CORPUS), os.path.normpath(folder)))


if __name__ == "__main__":
    main()
