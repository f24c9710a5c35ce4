#!/usr/bin/env python3
"""scripts/check-contract over a copy of the tree's contract files, each case changing one side."""
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
FILES = ["src/app/dispatch.cpp", "src/core/events.hpp", "src/types/records.hpp", "src/types/records_json.cpp",
         "ui/src/bridge/contract.ts"]
HPP, TS = "src/types/records.hpp", "ui/src/bridge/contract.ts"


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
        ]
        for name, edits, want in cases:
            with self.subTest(name):
                code, err = self.run_check(edits)
                self.assertEqual(code, 1)
                self.assertIn(want, err)


if __name__ == "__main__":
    unittest.main()
