#!/usr/bin/env python3
"""Cases for check_architecture_doc.py, each over a small repository made in a temporary folder."""

import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_architecture_doc as doc  # noqa: E402

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_architecture_doc.py")

# The files of the small repository every case checks against.
TREE = (
    "tools/kel/src/join.cpp",
    "scripts/render-pages.sh",
    "bench/markdown_bench.cpp",
    "docs/page-language.md",
    "runtimes/desktop/src/ui/paint.cpp",
    "runtimes/desktop/src/runtime/store.hpp",
    "runtimes/desktop/src/runtime/sha256.cpp",
    "runtimes/desktop/src/render/renderer/view.cpp",
    "runtimes/desktop/tests/app/main/screen_reader.py",
    "tinkets/my-kel-computer/.vop/app.vop",
)


class CheckArchitectureDoc(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = self.tmp.name
        for relative in TREE:
            path = os.path.join(self.root, relative)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write("x\n")

    def tearDown(self):
        self.tmp.cleanup()

    def assert_reports_missing(self, cases):
        """Checks each (line, names the check must report missing) case."""
        for line, missing in cases:
            with self.subTest(line=line):
                faults = doc.check(self.root, line + "\n")
                self.assertEqual([f.split("names ", 1)[1].split(",", 1)[0] for f in faults], missing)

    def test_named_paths_and_files_are_judged_against_the_tree(self):
        cases = [
            # (line, the paths the check must report missing)
            ("`tools/kel/src/join.cpp` serves the pages", []),
            ("`tools/kel/src/gone.cpp` serves the pages", ["tools/kel/src/gone.cpp"]),
            ("the results go to `bench/`.", []),
            ("a folder that is gone: `tools/chat/`", ["tools/chat/"]),
            ("`docs/page-language.md` and `docs/missing.md`", ["docs/missing.md"]),
            ("`src/ui/paint.cpp` draws", []),
            ("`ui/paint.cpp` draws, `ui/paint_old.cpp` drew", ["ui/paint_old.cpp"]),
            ("`runtime/store.hpp` keeps it", []),
            ("`render/chat/` was a folder", ["render/chat/"]),
            # A folder of a library's group is named alone or from its group.
            ("`renderer/view.cpp` and `render/renderer/view.cpp`", []),
            ("`renderer/gone.cpp` drew", ["renderer/gone.cpp"]),
            ("`runtimes/desktop/src/ui/paint.cpp`, `runtimes/desktop/src/chat/`",
             ["runtimes/desktop/src/chat/"]),
            ("the digest `runtime/sha256.*`", []),
            ("the digest `runtime/md5.*`", ["runtime/md5.*"]),
            ("`tests/app/main/screen_reader.py audit`", []),
            ("`scripts/render-pages.sh OUT`, then `scripts/render.sh`", ["scripts/render.sh"]),
            # A source file named alone must be somewhere in the tree.
            ("the spine is `store.hpp`", []),
            ("the spine is `hox_list.cpp`", ["hox_list.cpp"]),
            ("settings in `language.json`", []),
            ("`join.cpp` and `gone.mjs`", ["gone.mjs"]),
        ]
        self.assert_reports_missing(cases)

    def test_paths_outside_the_repository_are_left_alone(self):
        lines = [
            "kept in `$XDG_STATE_HOME/kel-desktop/drafts/`",
            "`~/.kel/run/<name>.json` holds the record",
            "`<home>/.hox/access-key`, 0600",
            "the socket tables `/proc/net/tcp` and `/proc/net/tcp6`",
            "the chat hub `http://127.0.0.1:4995/tools/x`",
            "`build/runtimes/desktop/bin/kel-desktop` and `node/bin/kel-linux-x64`",
            "an app directory at `tinkets/{name}/.vop`",
            "pages read and/or write",
        ]
        self.assert_reports_missing([(line, []) for line in lines])

    def test_long_lines_are_reported_by_number(self):
        text = "short\n" + "a" * doc.MAX_LINE + "\n" + "b" * (doc.MAX_LINE + 1) + "\n"
        self.assertEqual(doc.check(self.root, text),
                         [f"line 3: {doc.MAX_LINE + 1} characters, more than {doc.MAX_LINE}"])

    def test_a_document_past_the_size_limit_is_reported(self):
        # Short lines, so only the size can be at fault; a wide character counts as its UTF-8
        # bytes, as `wc -c` counts it.
        body = ("图" * 33 + "\n") * (doc.MAX_BYTES // 100 - 1)  # 100 bytes short of the limit
        cases = [
            # (what follows the body, the size reported, if any)
            ("x" * 100, None),
            ("x" * 101, doc.MAX_BYTES + 1),
            ("x" * 98 + "图", doc.MAX_BYTES + 1),
        ]
        for tail, reported in cases:
            with self.subTest(tail=tail[-3:], size=reported):
                faults = doc.check(self.root, body + tail)
                expected = [] if reported is None else [f"{reported} bytes, more than {doc.MAX_BYTES}"]
                self.assertEqual([f.split(":", 1)[0] for f in faults], expected)

    def test_a_wide_character_counts_once(self):
        self.assertEqual(doc.check(self.root, "图" * doc.MAX_LINE + "\n"), [])

    def test_the_command_fails_on_a_fault_and_passes_a_sound_document(self):
        path = os.path.join(self.root, "docs", "ARCHITECTURE.md")
        for text, code in [("`bench/markdown_bench.cpp`\n", 0), ("`bench/gone.cpp`\n", 1)]:
            with self.subTest(text=text):
                with open(path, "w", encoding="utf-8") as f:
                    f.write(text)
                run = subprocess.run([sys.executable, SCRIPT, self.root], capture_output=True,
                                     text=True, check=False)
                self.assertEqual(run.returncode, code, run.stdout + run.stderr)
                if code:
                    self.assertIn("names bench/gone.cpp", run.stdout)


if __name__ == "__main__":
    unittest.main()
