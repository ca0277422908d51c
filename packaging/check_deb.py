#!/usr/bin/env python3
"""Builds the Debian package from a configured and built tree and checks it as
a user's machine would meet it: its control fields, its files, the desktop
entry and metainfo through their validators, its declared dependencies
against the libraries the programs load, an install into a scratch root, and
a download by the installed lunvexa-get.

usage: check_deb.py BUILD_DIR VERSION APP_ID PROGRAM_PATH...
"""
import functools
import gzip
import http.server
import os
import re
import struct
import subprocess
import sys
import tempfile
import threading

from release_checks import check, verdict

ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)


def run(*args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, check=False, **kwargs)


def build_package(build_dir, out_dir):
    result = run("cpack", "--config", os.path.join(build_dir, "CPackConfig.cmake"), "-B", out_dir)
    if result.returncode != 0:
        sys.exit(f"cpack failed:\n{result.stdout}\n{result.stderr}")


def control_fields(deb):
    text = run("dpkg-deb", "--field", deb).stdout
    fields, name = {}, None
    for line in text.splitlines():
        if line.startswith(" ") and name:
            fields[name] += "\n" + line
        elif ":" in line:
            name, value = line.split(":", 1)
            fields[name] = value.strip()
    return fields


def dependency_names(depends):
    return {re.split(r"[\s(:]", alternative.strip(), maxsplit=1)[0]
            for group in depends.split(",") for alternative in group.split("|") if alternative.strip()}


def check_control(deb, version):
    fields = control_fields(deb)
    check(fields.get("Package") == "lunvexa", f"Package is {fields.get('Package')!r}")
    check(fields.get("Version") == version, f"Version is {fields.get('Version')!r}, not {version}")
    check(fields.get("Architecture") == "amd64", f"Architecture is {fields.get('Architecture')!r}")
    check(re.fullmatch(r".+ <[^<>@\s]+@[^<>@\s]+>", fields.get("Maintainer", "")) is not None,
          f"Maintainer is {fields.get('Maintainer')!r}")
    check(fields.get("Section") == "net", f"Section is {fields.get('Section')!r}")
    description = fields.get("Description", "")
    check("\n" in description and all(len(line) <= 80 for line in description.splitlines()),
          f"Description is not a synopsis and long lines of 80 at most: {description!r}")
    check(fields.get("Depends", "") != "", "Depends is empty")
    check("fonts-noto-cjk" in fields.get("Recommends", ""),
          f"Recommends names no Chinese font: {fields.get('Recommends')!r}")
    return dependency_names(fields.get("Depends", ""))


def expected_paths(app_id, programs):
    paths = {f"./usr/bin/{p}" for p in programs}
    paths.add(f"./usr/share/applications/{app_id}.desktop")
    paths.add(f"./usr/share/metainfo/{app_id}.metainfo.xml")
    paths |= {f"./usr/share/icons/hicolor/{s}x{s}/apps/lunvexa.png" for s in ICON_SIZES}
    paths |= {f"./usr/share/man/man1/{p}.1.gz" for p in programs}
    paths |= {"./usr/share/doc/lunvexa/copyright", "./usr/share/doc/lunvexa/changelog.gz"}
    return paths


def check_contents(deb, app_id, programs):
    listing = run("dpkg-deb", "--contents", deb).stdout.splitlines()
    files = {line.split()[5] for line in listing if line.startswith("-")}
    missing = expected_paths(app_id, programs) - files
    check(not missing, f"package lacks {sorted(missing)}")
    check(all(f.startswith("./usr/") for f in files), f"package writes outside /usr: {sorted(files)}")
    for line in listing:
        if line.startswith("-") and line.split()[5].startswith("./usr/bin/"):
            check(line.startswith("-rwxr-xr-x"), f"program not executable: {line}")


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def needed_libraries(program):
    dynamic = run("readelf", "--dynamic", "--wide", program).stdout
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic)


def owning_package(library):
    cache = run("ldconfig", "-p").stdout
    match = re.search(rf"^\s+{re.escape(library)} \(libc6,x86-64[^)]*\) => (\S+)$", cache, re.M)
    if not match:
        return None
    path = os.path.realpath(match.group(1))
    for candidate in (match.group(1), path, path.replace("/usr/lib/", "/lib/", 1),
                      match.group(1).replace("/lib/", "/usr/lib/", 1)):
        owner = run("dpkg-query", "--search", candidate)
        if owner.returncode == 0:
            return owner.stdout.split(":", 1)[0].strip()
    return None


def is_stripped(program):
    sections = run("readelf", "--section-headers", "--wide", program).stdout
    return ".symtab" not in sections and ".debug" not in sections


def check_lintian(deb):
    """Errors fail; warnings are printed for the release notes."""
    result = run("lintian", "--info", "--tag-display-limit", "0", deb)
    tags = [line for line in result.stdout.splitlines() if re.match(r"^[EWIPX]: ", line)]
    for line in tags:
        print("lintian:", line)
    check(not any(line.startswith("E: ") for line in tags), "lintian reports errors")
    check(result.returncode in (0, 2) or tags, f"lintian did not run: {result.stderr}")


def check_documents(root, programs, version):
    doc = os.path.join(root, "usr/share/doc/lunvexa")
    with open(os.path.join(doc, "copyright"), encoding="utf-8") as f:
        copyright_text = f.read()
    check("License: Expat" in copyright_text and "MinGW-w64" in copyright_text,
          "the copyright file lacks the licence or the notices of what the programs carry")
    with gzip.open(os.path.join(doc, "changelog.gz"), "rt", encoding="utf-8") as f:
        check(f.readline().startswith(f"lunvexa ({version})"), "the changelog does not open with this version")
    for program in programs:
        installed = os.path.join(root, "usr/bin", program)
        version_out = run(installed, "--version")
        check(version_out.returncode == 0 and version_out.stdout.startswith(f"{program} {version}\n"),
              f"installed {program} --version: {version_out.stdout!r} {version_out.stderr!r}")
        page = os.path.join(root, f"usr/share/man/man1/{program}.1.gz")
        with gzip.open(page, "rt", encoding="utf-8") as f:
            manual = f.read()
        check(".SH OPTIONS" in manual and ".SH ENVIRONMENT" in manual and r"\-\-version" in manual,
              f"the manual page of {program} lacks its options or environment")


def install_into_scratch_root(deb, root):
    admin = os.path.join(root, "var/lib/dpkg")
    for folder in ("info", "updates", "triggers"):
        os.makedirs(os.path.join(admin, folder), exist_ok=True)
    for name in ("status", "available"):
        open(os.path.join(admin, name), "w").close()
    # The scratch root holds no libraries, so its dependencies cannot be met
    # there; they are checked against the machine's own packages instead.
    result = run("dpkg", f"--root={root}", "--force-depends", "--force-script-chrootless",
                 "--install", deb)
    check(result.returncode == 0, f"dpkg --root install failed:\n{result.stdout}{result.stderr}")
    status = run("dpkg-query", f"--admindir={admin}", "--show", "--showformat=${Status}", "lunvexa")
    check(status.stdout == "install ok installed", f"scratch root status: {status.stdout!r}")


def download_with(program, folder):
    payload = os.urandom(300_000)
    serve = os.path.join(folder, "served")
    os.makedirs(serve)
    with open(os.path.join(serve, "payload.bin"), "wb") as f:
        f.write(payload)
    class QuietHandler(http.server.SimpleHTTPRequestHandler):
        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0),
                                             functools.partial(QuietHandler, directory=serve))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    work = os.path.join(folder, "work")
    os.makedirs(work)
    try:
        result = run(program, "-c", "1", f"http://127.0.0.1:{server.server_address[1]}/payload.bin",
                     cwd=work, timeout=120)
    finally:
        server.shutdown()
    check(result.returncode == 0, f"installed lunvexa-get exited {result.returncode}: {result.stderr}")
    target = os.path.join(work, "payload.bin")
    check(os.path.exists(target) and open(target, "rb").read() == payload,
          "installed lunvexa-get did not download the exact bytes")


def main():
    build_dir, version, app_id, built = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    programs = [os.path.basename(path) for path in built]
    for path in built:
        check(is_stripped(path), f"{os.path.basename(path)} in the build is not stripped")

    with tempfile.TemporaryDirectory() as scratch:
        build_package(build_dir, os.path.join(scratch, "out"))
        deb = os.path.join(scratch, "out", f"lunvexa_{version}_amd64.deb")
        if not check(os.path.exists(deb), f"no {os.path.basename(deb)}: {os.listdir(os.path.join(scratch, 'out'))}"):
            return 1
        print(run("dpkg-deb", "--info", deb).stdout)
        depends = check_control(deb, version)
        # apt resolves the declared dependencies against the archive's index.
        apt = run("apt-get", "install", "--simulate", "--quiet", deb)
        check(apt.returncode == 0 and "Inst lunvexa" in apt.stdout, f"apt-get --simulate: {apt.stdout}{apt.stderr}")
        check_contents(deb, app_id, programs)

        root = os.path.join(scratch, "root")
        install_into_scratch_root(deb, root)
        share = os.path.join(root, "usr/share")
        desktop = run("desktop-file-validate", os.path.join(share, f"applications/{app_id}.desktop"))
        check(desktop.returncode == 0 and not desktop.stdout.strip(),
              f"desktop-file-validate: {desktop.stdout}{desktop.stderr}")
        metainfo = run("appstreamcli", "validate", "--no-net", "--no-color",
                       os.path.join(share, f"metainfo/{app_id}.metainfo.xml"))
        check(metainfo.returncode == 0, f"appstreamcli validate: {metainfo.stdout}{metainfo.stderr}")
        for size in ICON_SIZES:
            icon = os.path.join(share, f"icons/hicolor/{size}x{size}/apps/lunvexa.png")
            check(os.path.exists(icon) and png_size(icon) == (size, size),
                  f"icon {size}x{size} is {png_size(icon) if os.path.exists(icon) else 'missing'}")

        for program in programs:
            installed = os.path.join(root, "usr/bin", program)
            check(is_stripped(installed), f"installed {program} is not stripped")
            for library in needed_libraries(installed):
                package = owning_package(library)
                check(package is not None and package.split(":")[0] in depends,
                      f"{program} loads {library} from {package}, which Depends does not name: {sorted(depends)}")
        check_documents(root, programs, version)
        check_lintian(deb)
        download_with(os.path.join(root, "usr/bin/lunvexa-get"), scratch)

    return verdict("package")


if __name__ == "__main__":
    sys.exit(main())
