"""A media server that accepts a publisher: GStreamer's RTSP server in record
mode on 127.0.0.1, asking Basic or Digest credentials, decoding what it
receives. Prints "ready" once listening, then at the end one JSON line:
  {"connects": [seconds since start of each connection], "frames": decoded}
It ends after --frames decoded frames or --seconds, whichever comes first.
  rtsp_record_server.py PORT PATH USER PASSWORD basic|digest [--frames N] [--seconds S]
Needs Debian's python3-gi and gir1.2-gst-rtsp-server-1.0 (run with /usr/bin/python3).
"""
import argparse
import json
import sys
import time

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtsp", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtsp, GstRtspServer  # noqa: E402

ROLE = "publisher"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("port")
    parser.add_argument("path")
    parser.add_argument("user")
    parser.add_argument("password")
    parser.add_argument("method", choices=["basic", "digest"])
    parser.add_argument("--frames", type=int, default=20)
    parser.add_argument("--seconds", type=float, default=60)
    args = parser.parse_args()

    Gst.init(None)
    start = time.monotonic()
    connects = []
    frames = [0]
    loop = GLib.MainLoop()

    server = GstRtspServer.RTSPServer()
    server.set_address("127.0.0.1")
    server.set_service(args.port)

    token = GstRtspServer.RTSPToken()
    token.set_string("media.factory.role", ROLE)
    auth = GstRtspServer.RTSPAuth()
    if args.method == "basic":
        auth.add_basic(GstRtspServer.RTSPAuth.make_basic(args.user, args.password), token)
        auth.set_supported_methods(GstRtsp.RTSPAuthMethod.BASIC)
    else:
        auth.add_digest(args.user, args.password, token)
        auth.set_supported_methods(GstRtsp.RTSPAuthMethod.DIGEST)
    server.set_auth(auth)

    factory = GstRtspServer.RTSPMediaFactory()
    factory.set_transport_mode(GstRtspServer.RTSPTransportMode.RECORD)
    factory.set_protocols(GstRtsp.RTSPLowerTrans.TCP)
    factory.set_launch(
        "( rtph264depay name=depay0 ! h264parse ! avdec_h264 ! "
        "fakesink name=sink signal-handoffs=true sync=false async=false )"
    )
    factory.add_role_from_structure(
        Gst.Structure.from_string(
            ROLE + ", media.factory.access=(boolean)true, media.factory.construct=(boolean)true"
        )[0]
    )

    def on_frame(*_):
        frames[0] += 1
        if frames[0] >= args.frames:
            GLib.idle_add(loop.quit)

    def on_configure(_factory, media):
        media.get_element().get_by_name("sink").connect("handoff", on_frame)

    factory.connect("media-configure", on_configure)
    server.get_mount_points().add_factory(args.path, factory)

    def on_client(_server, _client):
        connects.append(round(time.monotonic() - start, 3))

    server.connect("client-connected", on_client)
    if server.attach(None) == 0:
        print("cannot listen on port " + args.port, file=sys.stderr)
        return 1
    GLib.timeout_add(int(args.seconds * 1000), loop.quit)
    print("ready", flush=True)
    loop.run()
    print(json.dumps({"connects": connects, "frames": frames[0]}), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
