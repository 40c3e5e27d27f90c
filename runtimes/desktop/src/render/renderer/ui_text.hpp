#pragma once

// The texts renderers write themselves (step buttons, names of icon-only controls, waiting notes),
// in the page's language: English as written in the renderer, Chinese from a table. The generic
// renderers' table is here; an app module registers the table of its own texts at start-up.
// Texts made of data (names, places, numbers) are not in a table; a line the renderer writes
// around data is there as a pattern with numbered places ("{0} photos").

#include <array>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace renderer {

struct UiTextPair {
    std::string_view english, chinese;
};

namespace ui_text_detail {

// Kept in byte order of the English, so a lookup is a binary search.
inline constexpr std::array kTable = std::to_array<UiTextPair>({
    {"1 more column", "1 列"},
    {"1 more row", "1 行"},
    {"2D Vector Canvas Ready", "二维矢量画布就绪"},
    {"ABOUT", "关于"},
    {"Access", "访问权限"},
    {"Agent", "智能体"},
    {"All", "全部"},
    {"Archive", "归档"},
    {"BAR", "柱状图"},
    {"BENTO", "便当网格"},
    {"Calendar", "日历"},
    {"Cancel", "取消"},
    {"Canvas", "画布"},
    {"Chat", "聊天"},
    {"Clear search", "清除搜索"},
    {"Confirm {0}?", "确认{0}？"},
    {"Copy", "复制"},
    {"Copy identifier", "复制标识符"},
    {"Create", "创建"},
    {"DAY", "日视图"},
    {"DETAILS", "详细信息"},
    {"DOUGHNUT", "环形图"},
    {"Desktop", "桌面"},
    {"Directory", "文件夹"},
    {"Directory · 1 item", "文件夹 · 1 项"},
    {"Directory · {0} items", "文件夹 · {0} 项"},
    {"Editor", "编辑器"},
    {"Empty directory", "空文件夹"},
    {"Entry", "条目"},
    {"FLOATING", "浮动"},
    {"File", "文件"},
    {"Filter…", "筛选…"},
    {"Folder name", "文件夹名称"},
    {"Fri", "周五"},
    {"Grid", "网格"},
    {"HOX Terminal", "HOX 终端"},
    {"Hide", "隐藏"},
    {"Kind", "类型"},
    {"LINE", "折线图"},
    {"Language", "语言"},
    {"List", "列表"},
    {"Loading HOX {0}…", "正在载入 HOX {0}…"},
    {"Loading image…", "正在载入图片…"},
    {"Location", "位置"},
    {"MONTH", "月视图"},
    {"Mon", "周一"},
    {"New Folder", "新建文件夹"},
    {"Next", "下一张"},
    {"Next →", "下一个 →"},
    {"No", "否"},
    {"No chart data", "暂无图表数据"},
    {"No match", "没有匹配项"},
    {"Open with the default application", "用默认应用打开"},
    {"PANELS", "面板"},
    {"PIE", "饼图"},
    {"Path", "路径"},
    {"Post", "发布"},
    {"Previous", "上一张"},
    {"Provider", "提供方"},
    {"Read-Only", "只读"},
    {"Retry", "重试"},
    {"SINGLE", "单窗"},
    {"Sat", "周六"},
    {"Search…", "搜索…"},
    {"Series", "系列"},
    {"Show", "显示"},
    {"Show QR code", "显示二维码"},
    {"Showing 0 · Page {0}", "第 {0} 页 · 显示 0 项"},
    {"Showing {0}–{1} · Page {2}", "第 {2} 页 · 显示第 {0}–{1} 项"},
    {"Sign in", "登录"},
    {"Slice", "扇区"},
    {"Slideshow", "幻灯片"},
    {"Storage", "存储"},
    {"Stroke", "描边"},
    {"Sun", "周日"},
    {"This is a link that points to itself", "这是一个指向自身的链接"},
    {"This is not a regular file", "这不是普通文件"},
    {"This name cannot be opened here", "此名称无法在这里打开"},
    {"Thu", "周四"},
    {"Too large to preview: {0}; previews show up to {1}.", "文件太大，无法预览：{0}；预览最多显示 {1}。"},
    {"Tue", "周二"},
    {"Upload File", "上传文件"},
    {"Upload Folder", "上传文件夹"},
    {"VIRTUAL", "虚拟桌面"},
    {"WEEK", "周视图"},
    {"Waiting for the daemon to list {0}…", "正在等待守护进程列出 {0}…"},
    {"Wed", "周三"},
    {"Write a comment…", "写评论…"},
    {"Yes", "是"},
    {"admin", "管理员"},
    {"dark", "深色"},
    {"default", "默认"},
    {"frame", "照片"},
    {"light", "浅色"},
    {"member", "成员"},
    {"owner", "所有者"},
    {"satellite", "卫星"},
    {"the rest of {0}", "{0} 的其余部分"},
    {"this folder", "此文件夹"},
    {"this picture", "这张图片"},
    {"{0} and {1} not shown", "还有 {0}和 {1}未显示"},
    {"{0} more columns", "{0} 列"},
    {"{0} more rows", "{0} 行"},
    {"{0} not shown", "还有 {0}未显示"},
    {"← Prev", "← 上一个"},
    {"← Previous", "← 上一个"},
});

}  // namespace ui_text_detail

// Whether a table is in byte order of its English texts, as its lookup needs.
constexpr bool ui_texts_sorted(std::span<const UiTextPair> table) {
    for (std::size_t i = 1; i < table.size(); ++i)
        if (!(table[i - 1].english < table[i].english)) return false;
    return true;
}
static_assert(ui_texts_sorted(ui_text_detail::kTable),
              "keep the table in byte order of its English texts");

// Adds an app module's table, sorted as above, looked up after the generic renderers' table; a
// table added again is kept once. At start-up, before any window renders.
void register_ui_texts(std::span<const UiTextPair> table);

// `english` in `locale`: a table's Chinese for a Chinese locale ("zh", "zh-CN"…), else `english`
// unchanged (also for a text no table holds).
std::string_view ui_text(std::string_view english, std::string_view locale);

// `english`, a text with numbered places ("{0} photos on {1}"), in `locale`'s language with each
// place filled from `args` in the order of its number: a translation may put the places in
// another order ("{1} 的 {0} 张照片"). A place without an argument is left as written.
inline std::string ui_format(std::string_view english, std::string_view locale,
                             std::initializer_list<std::string_view> args) {
    const std::string_view pattern = ui_text(english, locale);
    std::string out;
    out.reserve(pattern.size() + 16);
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const bool place = pattern[i] == '{' && i + 2 < pattern.size() && pattern[i + 2] == '}' &&
                           pattern[i + 1] >= '0' && pattern[i + 1] <= '9';
        const auto n = place ? static_cast<std::size_t>(pattern[i + 1] - '0') : args.size();
        if (n < args.size()) {
            out += args.begin()[n];
            i += 2;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

// Every table, the generic renderers' first, for checks that a Chinese page shows none of their
// English.
std::vector<std::span<const UiTextPair>> ui_text_tables();

}  // namespace renderer
