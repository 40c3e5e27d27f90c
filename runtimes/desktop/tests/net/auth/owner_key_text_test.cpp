// The owner sign-in's reasons in the sign-in view's language: each of its texts, with the paths,
// ports and waits in it kept, and the texts worded inside it (a wait, why the daemon did not
// answer) worded too.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/auth/owner_key.hpp"

namespace {

TEST(OwnerSignInText, EveryReasonReadsInChineseWithItsPlacesKept) {
    struct Row {
        std::string english, chinese;
    };
    const std::vector<Row> rows = {
        {"There is no access key at /home/a/.hox/access-key", "/home/a/.hox/access-key 处没有访问密钥"},
        {"The access key at /k could not be read: Permission denied",
         "无法读取 /k 处的访问密钥：Permission denied"},
        {"The access key at /k is not a regular file", "/k 处的访问密钥不是普通文件"},
        {"The access key at /k belongs to another account", "/k 处的访问密钥属于另一个账户"},
        {"The access key at /k is readable by other accounts; make it private (chmod 600) to use it",
         "/k 处的访问密钥其他账户也能读取；把它设为只有你能读（chmod 600）后才能使用"},
        {"The file /k does not hold an access key", "文件 /k 里没有访问密钥"},
        {std::string(auth::kWrongAccessKeyText), "这不是这个守护进程的访问密钥"},
        {"The program answering on port 4951 did not prove it holds this home's access key",
         "在端口 4951 上应答的程序没有证明它持有这个主目录的访问密钥"},
        {"The daemon is not running", "守护进程没有运行"},
        // Texts inside a text.
        {"The daemon on port 4951 did not answer the sign-in: status 500",
         "端口 4951 上的守护进程没有回应登录：状态 500"},
        {"The daemon on port 4951 did not answer the sign-in: the answer held no session",
         "端口 4951 上的守护进程没有回应登录：回应里没有会话"},
        {"Too many wrong access keys were tried: wait 30 seconds and try again",
         "试过的错误访问密钥太多：请等 30 秒 再试"},
        {"Too many wrong access keys were tried: wait a minute and try again",
         "试过的错误访问密钥太多：请等 一分钟 再试"},
        // The daemon's own message is its own.
        {"The daemon on port 4951 did not answer the sign-in: login disabled",
         "端口 4951 上的守护进程没有回应登录：login disabled"},
        {"Something else entirely", "Something else entirely"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.english);
        EXPECT_EQ(auth::owner_sign_in_text(row.english, "zh"), row.chinese);
        EXPECT_EQ(auth::owner_sign_in_text(row.english, "zh-CN"), row.chinese);
        EXPECT_EQ(auth::owner_sign_in_text(row.english, "en"), row.english);
        EXPECT_EQ(auth::owner_sign_in_text(row.english, ""), row.english);
    }
}

}  // namespace
