"""The replies of a share resolution that succeeds for a share of files whose
paths a case chooses: the share page, the share-download interface, the
plant-cookie address, each file's download link and the file itself."""

import json
import time

from hostile_server import Send, head, whole

SHARE = "/s/1hostilenames"
FIRST_FS_ID = 960000000001


def content_of(number, path):
    """Bytes that only this file of the share holds."""
    return ("share file %d, %s\n" % (number, path)).encode("utf-8") * 4


def as_json(value):
    # The service escapes every slash.
    return json.dumps(value, ensure_ascii=True, separators=(",", ":")).replace("/", "\\/")


def share_routes(host, paths):
    """host -> {path: reply} for a share holding a file at each path."""
    routes, entries, links = {}, [], []
    for number, path in enumerate(paths):
        fs_id = FIRST_FS_ID + number
        body = content_of(number, path)
        entries.append({"category": 6, "fs_id": fs_id, "isdir": 0, "path": path,
                        "server_filename": path.rsplit("/", 1)[1], "size": len(body)})
        links.append({"fs_id": fs_id, "dlink": "http://%s/file/%d" % (host, fs_id)})
        routes["/file/%d" % fs_id] = whole("302 Found", b"",
                                           "Location: http://%s/real/%d" % (host, fs_id))
        routes["/real/%d" % fs_id] = Send(head(
            "200 OK", "Content-Type: application/octet-stream",
            "Content-Length: %d" % len(body), "Connection: close") + body)
    data = ('{"sign":"0f3a9c1be2d44e6a8b7c5d9e0a1b2c3d4e5f6a7b","timestamp":%d,'
            '"shareid":3829164090,"uk":1099472651,"app_id":"598712","file_list":%s,"ctime":1}'
            % (int(time.time()), as_json({"errno": 0, "list": entries})))
    page = "<html><body><script>window.shareData = %s;</script></body></html>" % data
    routes[SHARE] = whole("200 OK", page.encode("ascii"), content_type="text/html; charset=utf-8")
    routes["/api/sharedownload"] = whole("200 OK",
                                         as_json({"errno": 0, "list": links}).encode("ascii"),
                                         content_type="application/json")
    routes["/rest/2.0/pcs/file"] = whole("200 OK", b'{"request_id":1}',
                                         "Set-Cookie: pcsett=1; path=/",
                                         content_type="application/json")
    return routes
