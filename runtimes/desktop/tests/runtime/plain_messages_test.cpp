/*
 * Checks the sentences a person reads when something fails, in English and in Chinese. Fixed
 * tables first compare whole sentences, and the raw detail kept behind them, for raw error texts
 * and for failures that already carry a kind. Then every_text() calls the wording functions over
 * lists of kinds, sources, acts and subjects, once per language, and the last test walks the
 * collected pairs. That walk needs no expected wording: it asks only that the English is not empty
 * and that the Chinese differs from it.
 */
#include "runtime/plain_messages.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/load_failure.hpp"
#include "runtime/locations.hpp"

namespace {

using runtime::FailedAct;
using runtime::PlainMessage;

// Raw texts as they reach a window (the loopback client's errors, the daemon's messages), and the
// words a person reads for them in both languages; the raw text is the detail unless it is words.
TEST(PlainMessages, RawFaultTextsBecomeWordsInBothLanguages) {
    // One raw text and the sentence expected in each language. The sentences are std::string
    // because the connection-refused row appends the start command at run time. With raw_is_detail
    // false, the expected detail is empty.
    struct PlainCase {
        FailedAct act;
        const char* subject;
        const char* raw;
        std::string english;
        std::string chinese;
        bool raw_is_detail;
    };
    // The tool as this program finds it, for the daemon asked.
    const std::string start = runtime::daemon_start_command(4951);
    // Reasons are found inside longer texts: "No space left on device" and "ENOSPC" both read as a
    // full disk. Where two could match, the order matters: "Invalid HOX RPC JSON" alone is an
    // unreadable answer, but after "Another program answers on port" the other program must win.
    // The subject is inserted as given, so "a.txt and 2 more" stays English within the Chinese
    // sentence.
    const PlainCase cases[] = {
        {FailedAct::Upload, "readme.txt", "the upload could not be kept: No space left on device",
         "Could not upload readme.txt: the disk is full. Free some space and try again.",
         "无法上传 readme.txt：磁盘已满。请腾出空间后再试。", true},
        {FailedAct::Upload, "a.txt and 2 more", "cannot write file: ENOSPC",
         "Could not upload a.txt and 2 more: the disk is full. Free some space and try again.",
         "无法上传 a.txt and 2 more：磁盘已满。请腾出空间后再试。", true},
        {FailedAct::CreateFolder, "Reports", "daemon request failed: Failed to connect to 127.0.0.1 port 4951: Connection refused",
         "Could not create the folder Reports: the daemon is not running. Try again in a moment; if it stays down, start it "
         "with: " + start,
         "无法新建文件夹 Reports：守护进程没有运行。请稍后再试；如果它一直没有恢复，请用以下命令启动：" + start,
         true},
        {FailedAct::Deliver, "#general", "Operation timed out after 20020 milliseconds with 0 bytes received",
         "Message not delivered to #general: the daemon did not answer in time. Try again in a moment.",
         "消息未送达 #general：守护进程没有及时回应。请稍后再试。", true},
        {FailedAct::Open, "big.png", "Operation cancelled", "Could not open big.png: you stopped waiting for the daemon.",
         "无法打开 big.png：已停止等待守护进程。", true},
        {FailedAct::Action, "", "authentication required",
         "The action failed: you are not signed in. Sign in and try again.", "操作失败：你尚未登录。请登录后再试。", true},
        {FailedAct::Save, "a.md", "Invalid HOX RPC JSON: at 1:1",
         "Could not save a.md: the daemon's answer could not be read. Try again.", "无法保存 a.md：无法读取守护进程的回答。请再试一次。",
         true},
        {FailedAct::Save, "a.md",
         "Another program answers on port 4951 (python3), not the daemon: Invalid HOX RPC JSON: at 1:1",
         "Could not save a.md: another program answers on port 4951 (python3), not the KEL daemon. Stop that program, "
         "or start KEL Desktop with KEL_PORT set to a free port.",
         "无法保存 a.md：端口 4951 上回应的是另一个程序（python3），不是 KEL 守护进程。请停止那个程序，或把 KEL_PORT "
         "设为一个空闲端口后再启动 KEL Desktop。",
         true},
        // Another account's program: the kernel does not name it.
        {FailedAct::Open, "a.png", "Another program answers on port 4951, not the daemon: the answer is not the file service's reply",
         "Could not open a.png: another program answers on port 4951, not the KEL daemon. Stop that program, or start "
         "KEL Desktop with KEL_PORT set to a free port.",
         "无法打开 a.png：端口 4951 上回应的是另一个程序，不是 KEL 守护进程。请停止那个程序，或把 KEL_PORT "
         "设为一个空闲端口后再启动 KEL Desktop。",
         true},
        // Words already: shown as they are, after what failed, with nothing behind them.
        {FailedAct::CreateFolder, "a", "Folder 'a' already exists", "Folder 'a' already exists",
         "Folder 'a' already exists", false},
        {FailedAct::Upload, "a.txt and 1 more", "Only regular files may be uploaded",
         "Could not upload a.txt and 1 more: Only regular files may be uploaded",
         "无法上传 a.txt and 1 more：Only regular files may be uploaded", false},
        {FailedAct::Action, "", "", "The action failed.", "操作失败。", false},
    };
    for (const PlainCase& c : cases) {
        SCOPED_TRACE(c.raw);
        const std::string detail = c.raw_is_detail ? c.raw : "";
        // The port has to be the one the start command was built for, 4951, or the
        // connection-refused row would not match. Both languages expect the same detail, as the
        // raw text is never translated.
        EXPECT_EQ(runtime::plain_fault(c.act, c.subject, c.raw, "en", 4951), (PlainMessage{c.english, detail}));
        // A regional tag must select Chinese too; the other tests pass plain "zh".
        EXPECT_EQ(runtime::plain_fault(c.act, c.subject, c.raw, "zh-CN", 4951), (PlainMessage{c.chinese, detail}));
    }
}

// A fetch failure already read keeps its reason, even where its words say nothing of it.
TEST(PlainMessages, ReadFailuresKeepTheirReason) {
    // The message does not say that anything was not found, so that part of the sentence can come
    // only from the kind. The message itself moves to the detail.
    runtime::LoadFailure missing{runtime::LoadFailure::Kind::NotFound, "no /docs/a.png", 0, 404, {}};
    EXPECT_EQ(runtime::plain_fault(FailedAct::Open, "a.png", missing, "en", 4951),
              (PlainMessage{"Could not open a.png: it was not found; it may have been moved or deleted.", "no /docs/a.png"}));
    // With an empty message, the kind alone has to supply the reason.
    runtime::LoadFailure refused{runtime::LoadFailure::Kind::Forbidden, "", 0, 403, {}};
    EXPECT_EQ(runtime::plain_fault(FailedAct::Open, "a.png", refused, "zh", 4951).text, "无法打开 a.png：不允许这样做。");
}

TEST(PlainMessages, AnUploadNamesWhatWasPicked) {
    EXPECT_EQ(runtime::upload_subject({"a.txt"}, "en"), "a.txt");
    // English counts the files after the first, 3 - 1 = 2, while the Chinese below counts all 3.
    EXPECT_EQ(runtime::upload_subject({"a.txt", "b.txt", "c.txt"}, "en"), "a.txt and 2 more");
    EXPECT_EQ(runtime::upload_subject({"a.txt", "b.txt", "c.txt"}, "zh"), "a.txt 等 3 个文件");
}

// The runtime's own texts come from the catalogues' [runtime] section: every text a failure, a
// failed act or the chat's notes show reads otherwise in Chinese, so a text whose key the section
// lacks (it would stay English) is caught here.
using FailureKind = runtime::LoadFailure::Kind;
using FailureSource = runtime::LoadFailure::Source;

// One text in both languages; where labels the case in the test's trace when a check fails.
struct SaidInBoth {
    std::string where, en, zh;
};

// Builds the pairs for the test below. The lists in the loops are written out by hand, so a new
// kind, source or act is checked only once it is added here.
std::vector<SaidInBoth> every_text() {
    std::vector<SaidInBoth> out;
    // Runs say at once, first with "en" and then with "zh", and stores the results as strings.
    // That is why the lambdas passed in may capture loop variables by reference: none of them is
    // kept after the call.
    auto both = [&](std::string where, auto say) { out.push_back({where, say("en"), say("zh")}); };
    for (FailureKind kind :
         {FailureKind::NotSignedIn, FailureKind::DaemonNotRunning, FailureKind::NotFound,
          FailureKind::Forbidden, FailureKind::TimedOut, FailureKind::Cancelled,
          FailureKind::Unreadable, FailureKind::NotAPicture, FailureKind::TooLarge,
          FailureKind::Failed}) {
        const std::string where = "kind " + std::string(runtime::load_failure_name(kind));
        both(where + " headline", [&](const char* locale) {
            return runtime::describe_load_failure({kind, "", 4911}, "/a", locale).headline;
        });
        // The kind's reason is what varies here; the wording of each act on its own is gathered in
        // the later loop over acts.
        for (FailedAct act : {FailedAct::Upload, FailedAct::Action})
            both(where + " fault", [&](const char* locale) {
                return runtime::plain_fault(act, "a", runtime::LoadFailure{kind, "m", 4911}, locale,
                                            4911)
                    .text;
            });
    }
    for (FailureSource source :
         {FailureSource::Daemon, FailureSource::WebServer, FailureSource::Peer,
          FailureSource::DataUrl, FailureSource::File, FailureSource::Address})
        for (const char* message : {"m", ""}) {
            // The daemon says nothing without its words; an address's words are its own alone.
            const bool words = *message != '\0';
            // Six sources with two messages make 12 pairs, and this leaves out two: the daemon
            // with no message and an address with one. A pair let through must give a detail that
            // is not empty and that differs between the languages.
            if ((source == FailureSource::Daemon && !words) ||
                (source == FailureSource::Address && words))
                continue;
            const runtime::LoadFailure failure{FailureKind::Failed, message, 4911, 0, source};
            // The label shows the source as its enum number, so a failing trace has to be matched
            // to the declaration order.
            both("source " + std::to_string(int(source)) + " " + message, [&](const char* locale) {
                return runtime::describe_load_failure(failure, "/a", locale).detail;
            });
        }
    both("cancelled detail", [](const char* locale) {
        return runtime::describe_load_failure({FailureKind::Cancelled, "", 4911}, "/a", locale)
            .detail;
    });
    both("daemon not running detail", [](const char* locale) {
        return runtime::describe_load_failure({FailureKind::DaemonNotRunning, "", 4911}, "/a",
                                              locale)
            .detail;
    });
    // An empty name stands for a program that could not be named, which has a sentence of its own
    // without the brackets.
    for (const char* program : {"", "python3"})
        both(std::string("foreign ") + program, [&](const char* locale) {
            const auto text = runtime::describe_foreign_answer({4911, program}, locale);
            return text.what + "|" + text.advice + "|" +
                   runtime::foreign_answer_reason({4911, program}, locale);
        });
    // Each act is also run with an empty subject, because a sentence that names nothing is worded
    // separately from one that does.
    for (FailedAct act : {FailedAct::Upload, FailedAct::Open, FailedAct::CreateFolder,
                          FailedAct::Save, FailedAct::Deliver, FailedAct::Action})
        for (const char* subject : {"a", ""}) {
            const std::string where = "act " + std::to_string(int(act)) + " " + subject;
            both(where, [&](const char* locale) {
                return runtime::failed_act_text(act, subject, locale);
            });
            // Three paths through plain_fault: no reason at all, words it does not recognise, and
            // a reason it knows. "boom" is not translated, so there the two languages can differ
            // only in the words around it.
            for (const char* raw : {"", "boom", "No space left on device"})
                both(where + " raw " + raw, [&](const char* locale) {
                    return runtime::plain_fault(act, subject, raw, locale, 4911).text;
                });
            both(where + " foreign folder", [&](const char* locale) {
                return runtime::foreign_folder_fault(act, subject, "/f", "why", locale).text;
            });
        }
    // An empty list must still give some text. A single name is not listed: its English text is
    // the bare file name, which has no words to translate.
    for (std::vector<std::string> names : {std::vector<std::string>{}, {"a", "b"}})
        both("upload of " + std::to_string(names.size()),
             [&](const char* locale) { return runtime::upload_subject(names, locale); });
    for (bool failed : {false, true})
        both("silence", [&](const char* locale) {
            return runtime::agent_silence_text({30, failed}, "general", locale);
        });
    both("restarted", [](const char* locale) { return runtime::daemon_restarted_text(locale); });
    return out;
}

TEST(RuntimeTexts, EveryTextReadsOtherwiseInChinese) {
    const auto texts = every_text();
    // Guards against loops that quietly stop producing cases. The count now is 109: 30 from the
    // kinds, 10 from the sources, 2 extra details, 2 for foreign programs, 60 from the acts, 2
    // uploads, 2 silences and 1 restart. Dropping a single act takes away 10 and fails here with
    // 99, while dropping a kind leaves 106 and passes.
    ASSERT_GT(texts.size(), 100u);
    for (const SaidInBoth& said : texts) {
        SCOPED_TRACE(said.where);
        // Checked separately, since an empty English text beside a Chinese one would pass the
        // comparison below.
        EXPECT_FALSE(said.en.empty());
        EXPECT_NE(said.en, said.zh);
    }
}

}  // namespace
