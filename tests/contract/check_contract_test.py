#!/usr/bin/env python3
"""scripts/check-contract over a copy of the tree's contract files, each case changing one side."""
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
HPP, TS, CONSTANTS = "src/types/records.hpp", "ui/src/bridge/contract.ts", "ui/src/bridge/constants.ts"
TABLE, EVENTS = "src/app/dispatch.cpp", "src/core/events.hpp"
FILES = [TABLE, EVENTS, HPP, "src/types/records_json.cpp", "src/booking/booking.hpp", TS, CONSTANTS] + sorted(
    str(p.relative_to(ROOT)) for p in ROOT.glob("src/*/commands.hpp"))


class CheckContract(unittest.TestCase):
    def run_check(self, edits):
        with tempfile.TemporaryDirectory() as tmp:
            for f in FILES:
                (Path(tmp) / f).parent.mkdir(parents=True, exist_ok=True)
                shutil.copy(ROOT / f, Path(tmp) / f)
            for f, old, new in edits:
                path = Path(tmp) / f
                text = path.read_text()
                self.assertIn(old, text, f"fixture edit no longer applies to {f}")
                path.write_text(text.replace(old, new, 1))
            r = subprocess.run([sys.executable, ROOT / "scripts/check-contract", tmp], capture_output=True, text=True)
            return r.returncode, r.stderr

    def test_the_tree_agrees(self):
        self.assertEqual(self.run_check([]), (0, ""))

    def test_each_change_on_either_side_fails(self):
        cases = [
            ("key renamed in the backend", [(HPP, '"phoneMasked", &AccountInfo', '"phone", &AccountInfo')],
             "record AccountInfo: key `phone` (string) is written by the backend but missing from contract.ts"),
            ("key renamed on the page", [(TS, "  phoneMasked: string;", "  phone: string;")],
             "record AccountInfo: key `phone` (string) is in contract.ts but the backend has no such key"),
            ("no longer nullable", [(TS, "  latencyMs: number | null;", "  latencyMs: number;")],
             "key `latencyMs` is number | null in the backend but number in contract.ts"),
            ("marked optional", [(TS, "  mine: boolean;", "  mine?: boolean;")],
             "`BookingSlot.mine` is marked optional"),
            ("array", [(TS, "  slots: BookingSlot[];", "  slots: BookingSlot;")],
             "key `slots` is BookingSlot[] in the backend but BookingSlot in contract.ts"),
            ("nested record", [(HPP, "  std::optional<BookingPermission> permission;",
                                "  std::optional<BookingSession> permission;")],
             "key `permission` is BookingSession | null in the backend but BookingPermission | null"),
            ("retyped", [(HPP, "  std::string arch;", "  bool arch;")],
             "key `arch` is boolean in the backend but string in contract.ts"),
            ("inlined record's key", [(TS, "  streakDays: number;", "  streakDays: string;")],
             "record CheckInResult: key `streakDays` is number in the backend but string"),
            ("member left out of its table", [(HPP, "  bool paid = false;\n", "  bool paid = false;\n  bool x;\n")],
             "PayStatus::x has no field in its json_form table"),
            ("interface the backend lacks", [(TS, "export interface PayStatus {", "export interface Pay {")],
             "contract.ts: interface Pay has no record in records.hpp"),
            ("enum name", [(HPP, "enum class OptimizeState { idle,", "enum class OptimizeState { resting,"),
                           ("src/types/records_json.cpp", 'return "idle";', 'return "resting";')],
             "enum OptimizeState writes ['active', 'error', 'probing', 'resting', 'starting', 'stopping']"),
            ("command's result on the page",
             [(TS, "get_download: { args: NoArgs; result: DownloadState }",
               "get_download: { args: NoArgs; result: PointsInfo }")],
             "command `get_download`: result is DownloadState in the backend but PointsInfo in contract.ts"),
            ("command's result in its declaration",
             [("src/download/commands.hpp", "Result<DownloadState> get_download(", "Result<PointsInfo> get_download(")],
             "command `get_download`: result is PointsInfo in the backend but DownloadState in contract.ts"),
            ("null result", [(TS, "get_account: { args: NoArgs; result: AccountInfo | null }",
                              "get_account: { args: NoArgs; result: AccountInfo }")],
             "command `get_account`: result is AccountInfo | null in the backend but AccountInfo in contract.ts"),
            ("void result", [("src/app/commands.hpp", "Result<void> open_user_data(", "Result<bool> open_user_data(")],
             "command `open_user_data`: result is boolean in the backend but null in contract.ts"),
            ("argument on the page", [(TS, "mark_announcement_read: { args: { id: number;",
                                       "mark_announcement_read: { args: { id: string;")],
             "command `mark_announcement_read`: argument `id` is number in the backend but string in contract.ts"),
            ("argument on the page, second key", [(TS, "confirmRefund: boolean }", "confirmRefund: string }")],
             "command `booking_cancel`: argument `confirmRefund` is boolean in the backend but string in contract.ts"),
            ("argument's reader", [(TABLE, 'OVIX_ARG(confirm_refund, bool, "confirmRefund")',
                                    'OVIX_ARG(confirm_refund, std::string, "confirmRefund")')],
             "command `booking_cancel`: argument `confirmRefund` is string in the backend but boolean in contract.ts"),
            ("event's payload on the page", [(TS, '"push-download": DownloadState;', '"push-download": PointsInfo;')],
             'event "push-download": payload is DownloadState in events.hpp but PointsInfo in contract.ts'),
            ("event's payload in events.hpp",
             [(EVENTS, "Event<void> kRemoteRefresh", "Event<RemoteMessage> kRemoteRefresh")],
             'event "remote-refresh": payload is RemoteMessage in events.hpp but null in contract.ts'),
            ("prefix on the page", [(CONSTANTS, '"BOOKING_AUTH:"', '"BOOKING:"')],
             'constant BOOKING_AUTH_PREFIX is "BOOKING:" in constants.ts but booking::kAuthPrefix is "BOOKING_AUTH:"'),
            ("prefix in the backend",
             [("src/booking/booking.hpp", 'kAuthPrefix = "BOOKING_AUTH:"', 'kAuthPrefix = "AUTH:"')],
             'constant BOOKING_AUTH_PREFIX is "BOOKING_AUTH:" in constants.ts but booking::kAuthPrefix is "AUTH:"'),
            ("key missing from the initial download", [(CONSTANTS, "  resignCount: 0,\n", "")],
             "constant initialDownload: key `resignCount` (0) is in the backend's default but missing from "
             "constants.ts"),
            ("nested key missing from the default configuration", [(CONSTANTS, "checkin: true, ", "")],
             "constant defaultRemoteConfig: key `features.checkin` (true) is in the backend's default but missing"),
            ("initial value on the page", [(CONSTANTS, 'status: "idle"', 'status: "paused"')],
             'constant initialDownload: key `status` is "idle" in the backend but "paused" in constants.ts'),
            ("default in the backend", [(HPP, "  bool booking = true;", "  bool booking = false;")],
             "constant defaultRemoteConfig: key `features.booking` is false in the backend but true in constants.ts"),
            ("cast back with as", [(CONSTANTS, "  resignCount: 0,\n});", "  resignCount: 0,\n}) as DownloadState;")],
             "constant initialDownload must be declared `: DownloadState` without `as`"),
        ]
        for name, edits, want in cases:
            with self.subTest(name):
                code, err = self.run_check(edits)
                self.assertEqual(code, 1)
                self.assertIn(want, err)


if __name__ == "__main__":
    unittest.main()
