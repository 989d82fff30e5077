#!/usr/bin/env python3
"""Writes the export fixture of the request tests into tests/data/request: one key container and
request made by generatekeypairwithrequest of a built liborlenta.so (export_key.der,
export_request.der, with the arguments in export_arguments.txt), and export_verdicts.txt, the
verdicts of the Bouncy Castle checker scripts/RequestExportCheck.java on them.

Run once from the repository root after a build:
  scripts/gen_request_export_fixture.py build/src/liborlenta.so tests/data/request
"""
import ctypes
import subprocess
import sys

PASSWORD = "request password"
NAME = {0: "Олена Коваленко", 1: "Коваленко", 6: "PL", 8: "Київ", 13: "ТОВ «Приклад»",
        14: "Відділ ключів", 17: "Олена", 21: "olena@example.ua"}
EMAIL = "olena@example.ua"
EDRPOU, DRFO, EDDR = "12345678", "2345678901", "19900101-00012"


def main():
    lib_path, out = sys.argv[1], sys.argv[2]
    lib = ctypes.CDLL(lib_path)
    names = (ctypes.c_char_p * 22)()
    for i, v in NAME.items():
        names[i] = v.encode()
    key = (ctypes.c_uint8 * 4096)()
    req = (ctypes.c_uint8 * 4096)()
    key_len, req_len = ctypes.c_int32(), ctypes.c_int32()
    status = lib.generatekeypairwithrequest(PASSWORD.encode(), names, EMAIL.encode(), EDRPOU.encode(),
                                            DRFO.encode(), EDDR.encode(), key, ctypes.byref(key_len), req,
                                            ctypes.byref(req_len))
    if status != 0:
        sys.exit(f"generatekeypairwithrequest returned {status}")
    with open(f"{out}/export_key.der", "wb") as f:
        f.write(bytes(key[:key_len.value]))
    with open(f"{out}/export_request.der", "wb") as f:
        f.write(bytes(req[:req_len.value]))
    with open(f"{out}/export_arguments.txt", "w", encoding="utf-8") as f:
        f.write("# Arguments of generatekeypairwithrequest that made export_key.der and export_request.der\n")
        f.write(f"password = {PASSWORD}\n")
        for i, v in NAME.items():
            f.write(f"name{i} = {v}\n")
        f.write(f"email = {EMAIL}\nedrpou = {EDRPOU}\ndrfo = {DRFO}\neddr = {EDDR}\n")
    verdicts = subprocess.run(
        ["java", "-cp", "/usr/share/java/bcprov.jar", "scripts/RequestExportCheck.java",
         f"{out}/export_request.der", f"{out}/export_key.der", PASSWORD],
        check=True, capture_output=True, text=True).stdout
    with open(f"{out}/export_verdicts.txt", "w") as f:
        f.write("# scripts/RequestExportCheck.java (Bouncy Castle) on export_request.der and export_key.der\n")
        f.write(verdicts)


if __name__ == "__main__":
    main()
