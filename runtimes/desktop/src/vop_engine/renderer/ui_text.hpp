/*
 * Translates the renderer's own texts through a sorted compile-time table keyed by the exact
 * English bytes. ui_text finds an entry by binary search and returns its Chinese, or hands the
 * English back; ui_format runs the same lookup on a whole pattern first and only then fills in the
 * numbered places. A compile-time check guards the order the search depends on, and ui_text_table
 * exposes the entries for checks elsewhere. The table is constant and nothing else is shared, so
 * calls may come in any order and from several threads.
 */
#pragma once

// The texts renderers write themselves (step buttons, names of icon-only controls, waiting notes,
// the photo passport's labels), in the page's language: English as written in the renderer,
// Chinese from one table. Texts made of data (names, places, numbers) are not here; a line the
// renderer writes around data is here as a pattern with numbered places ("{0} photos"). Kept in
// this header, as the table is all there is.

#include <algorithm>
#include <array>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace renderer {

// One row of the table: the key and its translation. Both are views that own nothing, which works
// because each row is built from string literals that live as long as the program. A row built
// from a temporary string would leave dangling views.
struct UiTextPair {
    // The key has to equal the renderer's text byte for byte, including case, spaces and
    // punctuation: "KM" and "km" are two rows. In a pattern both sides need the same place
    // numbers, since a number missing from `chinese` silently drops its argument and nothing here
    // checks for that.
    std::string_view english, chinese;
};

namespace ui_text_detail {

// Kept in byte order of the English, so a lookup is a binary search.
inline constexpr std::array kTable = std::to_array<UiTextPair>({
    {" ({0} photos)", "（{0} 张照片）"},
    {" ({0})", "（{0}）"},
    {" captured in {0}", "，拍摄于 {0}"},
    {" on {0}", "，使用 {0}"},
    {"+ Binder", "+ 相册"},
    {"+ Create Binder", "+ 新建相册"},
    {"+ Secret Drop-Box URL", "+ 秘密投递箱链接"},
    {"/dev/ai · local", "/dev/ai · 本机"},
    {"1 more column", "1 列"},
    {"1 more row", "1 行"},
    {"100% on-device vision (<=448px JPEG · 0 bytes sent to cloud).",
     "100% 本机视觉分析（<=448px JPEG · 0 字节发往云端）。"},
    {"10Y", "10 年"},
    {"24-Hour Local Solar Rhythm (00:00–23:00)", "24 小时当地日照节律（00:00–23:00）"},
    {"2D Day/Night", "2D 昼夜"},
    {"2D Vector Canvas Ready", "二维矢量画布就绪"},
    {"3D Curved Globe", "3D 地球"},
    {"3D Globe", "3D 地球"},
    {"51.6° ISS", "51.6° 国际空间站"},
    {"53° LEO Core", "53° 低轨核心"},
    {"55° MEO Relay", "55° 中轨中继"},
    {"97.6° Polar SSO", "97.6° 极地太阳同步"},
    {"ABOUT", "关于"},
    {"ACTIVE", "活跃"},
    {"Access", "访问权限"},
    {"Africa", "非洲"},
    {"Afternoon 12–17h", "下午 12–17 时"},
    {"Agent", "智能体"},
    {"Airport Hubs", "机场枢纽"},
    {"Albums & Libraries", "相册与图库"},
    {"All", "全部"},
    {"All Shells (4)", "全部轨道层 (4)"},
    {"Archive", "归档"},
    {"Asia", "亚洲"},
    {"Auto-Curated Exposure Photo Story", "自动编排的摄影故事"},
    {"BAR", "柱状图"},
    {"BENTO", "便当网格"},
    {"Block private / sensitive frames from shared stories", "禁止私密 / 敏感照片进入分享故事"},
    {"Browse Photos →", "浏览照片 →"},
    {"Browse the photos of {0}", "浏览{0}的照片"},
    {"Browse {0}", "浏览{0}"},
    {"Browse →", "浏览 →"},
    {"CALENDAR ANNIVERSARY · {0}", "周年纪念日 · {0}"},
    {"COUNTRIES", "个国家"},
    {"Calendar", "日历"},
    {"Camera Bodies & Zero-Cloud EXIF Optics Forensics", "相机机身与本地 EXIF 镜头鉴定"},
    {"Camera Capture Footprint ({0})", "相机拍摄足迹（{0}）"},
    {"Camera Gear & Country Telemetry", "相机器材与国家统计"},
    {"Cameras", "相机"},
    {"Cameras & Units", "相机与机身"},
    {"Cancel", "取消"},
    {"Canvas", "画布"},
    {"Captured {0}", "拍摄于 {0}"},
    {"Center", "中心"},
    {"Chat", "聊天"},
    {"Chronicle", "纪事"},
    {"Chronicle Span", "时间跨度"},
    {"Cities & Places", "城市与地点"},
    {"City z=11", "城市 z=11"},
    {"Collections", "收藏"},
    {"Copy", "复制"},
    {"Countries", "国家"},
    {"Country", "国家"},
    {"Curated Visual Story (Safe-Share Edition)", "精选视觉故事（安全分享版）"},
    {"Curated from your sovereign Vaultrin", "精选自你自主掌控的 Vaultrin"},
    {"DAY", "日视图"},
    {"DETAILS", "详细信息"},
    {"DOUGHNUT", "环形图"},
    {"DRAG TO PAN · WHEEL TO ZOOM", "拖动平移 · 滚轮缩放"},
    {"Day-of-Week Shutter Cadence (Mon–Sun)", "每周快门节奏（周一至周日）"},
    {"Desktop", "桌面"},
    {"Directory", "文件夹"},
    {"Directory · 1 item", "文件夹 · 1 项"},
    {"Directory · {0} items", "文件夹 · {0} 项"},
    {"Drag to rotate", "拖动旋转"},
    {"EXIF Bodies", "EXIF 机身"},
    {"Easternmost", "最东"},
    {"Editor", "编辑器"},
    {"Empty directory", "空文件夹"},
    {"Entry", "条目"},
    {"Europe", "欧洲"},
    {"Explore →", "探索 →"},
    {"FLOATING", "浮动"},
    {"Family & Shared Chronicle · Capability Slice Studio", "家庭与共享纪事 · 能力切片工作室"},
    {"File", "文件"},
    {"Filter…", "筛选…"},
    {"Fri", "周五"},
    {"GPS EXIF VERIFIED", "GPS EXIF 已验证"},
    {"GPS Redacted", "已隐去 GPS"},
    {"Geo Footprints", "地理足迹"},
    {"Geotagged Collection", "带地理标记的照片"},
    {"Global", "全球"},
    {"Global Footprint & Hotspots", "全球足迹与热点"},
    {"Globe", "地球仪"},
    {"Golden/Eve 18–21h", "黄昏 18–21 时"},
    {"HOX Terminal", "HOX 终端"},
    {"KM", "公里"},
    {"Kind", "类型"},
    {"LINE", "折线图"},
    {"Landmark Specimen", "地标样本"},
    {"Language", "语言"},
    {"Lens not recorded", "未记录镜头"},
    {"Loading HOX {0}…", "正在载入 HOX {0}…"},
    {"Loading image…", "正在载入图片…"},
    {"Location", "位置"},
    {"MONTH", "月视图"},
    {"MULTI-GEAR DAY · {0}", "多机位日 · {0}"},
    {"Map", "地图"},
    {"Map & Places", "地图与地点"},
    {"Memories & Trips", "回忆与旅行"},
    {"Mon", "周一"},
    {"Month", "一个月"},
    {"Morning 06–11h", "上午 06–11 时"},
    {"Natural light composition", "自然光构图"},
    {"New Folder", "新建文件夹"},
    {"Next", "下一张"},
    {"Next →", "下一个 →"},
    {"Night 22–05h", "夜间 22–05 时"},
    {"No", "否"},
    {"No chart data", "暂无图表数据"},
    {"No match", "没有匹配项"},
    {"North America", "北美洲"},
    {"Northernmost", "最北"},
    {"OFF", "关"},
    {"ON", "开"},
    {"OPTICS &amp; EXIF TELEMETRY", "光学与 EXIF 数据"},
    {"OSTRIVEL EDITORIAL EDITION · GPS & EXACT VENUE COORDINATES REDACTED",
     "OSTRIVEL 编辑版 · 已隐去 GPS 与精确地点坐标"},
    {"OSTRIVEL EXPOSURE EDITORIAL MONOGRAPH", "OSTRIVEL 摄影编辑专辑"},
    {"OSTRIVEL · TRAVEL PASSPORT", "OSTRIVEL · 旅行护照"},
    {"Oceania", "大洋洲"},
    {"On This Day · Seasonal Flashbacks · Multi-Year Revisits · Shared Moments",
     "那年今日 · 季节回顾 · 多年重访 · 共同时刻"},
    {"Open with the default application", "用默认应用打开"},
    {"Orbital Telemetry & Global Trajectories", "轨道遥测与全球航迹"},
    {"PANELS", "面板"},
    {"PIE", "饼图"},
    {"Passport", "护照"},
    {"Path", "路径"},
    {"Peak Annual Era", "最活跃的年份"},
    {"Peak Day · {0}", "高峰日 · {0}"},
    {"People & Contacts", "人物与联系人"},
    {"People, Contacts & 1-Click Zero-Upload Capability Sharing",
     "人物、联系人与一键零上传能力分享"},
    {"Place", "地方"},
    {"Post", "发布"},
    {"Preferences · not enforced", "偏好设置 · 尚未执行"},
    {"Previous", "上一张"},
    {"Primary Camera Body", "主力机身"},
    {"Protect family & children portraits from public export", "保护家人与儿童肖像不被公开导出"},
    {"Provider", "提供方"},
    {"Read the story of {0}", "阅读{0}的故事"},
    {"Read-Only", "只读"},
    {"Reset view", "重置视图"},
    {"Retry", "重试"},
    {"SEASONAL CAPSULE · {0}", "季节胶囊 · {0}"},
    {"SINGLE", "单窗"},
    {"SPATIAL ATLAS · PLACES", "空间地图集 · 地点"},
    {"Sat", "周六"},
    {"Satellite Map", "卫星地图"},
    {"Saved in this window only; nothing applies these rules to shares or exports yet.",
     "仅保存在此窗口中；目前还没有任何功能把这些规则用于分享或导出。"},
    {"Seasonal Monthly Distribution (Jan–Dec)", "每月分布（一月至十二月）"},
    {"Series", "系列"},
    {"Showing 0 · Page {0}", "第 {0} 页 · 显示 0 项"},
    {"Showing {0}–{1} · Page {2}", "第 {2} 页 · 显示第 {0}–{1} 项"},
    {"Sign in", "登录"},
    {"Slice", "扇区"},
    {"Slice by Person + Year · Zero Duplicate Uploads · Safe-Share GPS Stripping · Accountless "
     "Reunion Drop-Box",
     "按人物 + 年份切片 · 零重复上传 · 安全分享去除 GPS · 免账号聚会投递箱"},
    {"South America", "南美洲"},
    {"Southernmost", "最南"},
    {"Spot", "地点"},
    {"Stay", "停留"},
    {"Storage", "存储"},
    {"Street Map", "街道地图"},
    {"Strip GPS coordinates near Home & School geofences", "去除家和学校地理围栏附近的 GPS 坐标"},
    {"Stroke", "描边"},
    {"Sun", "周日"},
    {"THEN & NOW · REVISIT CHRONICLE", "今昔 · 重访纪事"},
    {"Thu", "周四"},
    {"Tier-1 Local OCR Plaque Extract · Tier-2 Landmark Provenance (unverified)",
     "第一级：本机 OCR 铭牌提取 · 第二级：地标来源（未核实）"},
    {"Time-Capsule & Nostalgia Chronicle", "时光胶囊与怀旧纪事"},
    {"Timeline", "时间线"},
    {"Too large to preview: {0}; previews show up to {1}.", "文件太大，无法预览：{0}；预览最多显示 {1}。"},
    {"Top Country Stamp", "最多的国家印章"},
    {"Tue", "周二"},
    {"Upload File", "上传文件"},
    {"Upload Folder", "上传文件夹"},
    {"VIRTUAL", "虚拟桌面"},
    {"Venue z=15", "地点 z=15"},
    {"Virtual Binders & Exposure Editorial Stories", "虚拟相册与摄影故事"},
    {"Visit", "到访"},
    {"Visited Clusters", "到访地点"},
    {"Visual Field Notes", "视觉手记"},
    {"WEEK", "周视图"},
    {"Waiting for the daemon to list {0}…", "正在等待守护进程列出 {0}…"},
    {"Walk", "步行"},
    {"Warn before sharing close-up biometric portraits", "分享近距离生物特征肖像前提醒"},
    {"Wed", "周三"},
    {"Westernmost", "最西"},
    {"World", "世界"},
    {"Write a comment…", "写评论…"},
    {"Year", "一年"},
    {"Yes", "是"},
    {"Zero-touch Companion Supplement Envelope (0 B in .photos library)",
     "零接触附属信封（.photos 图库中占 0 B）"},
    {"Zoom", "缩放"},
    {"Zoom in", "放大"},
    {"Zoom out", "缩小"},
    {"curated", "张精选"},
    {"dark", "深色"},
    {"default", "默认"},
    {"frame", "照片"},
    {"frames", "张"},
    {"km", "公里"},
    {"light", "浅色"},
    {"photo", "张照片"},
    {"photos", "张照片"},
    {"pins", "个标记"},
    {"satellite", "卫星"},
    {"the rest of {0}", "{0} 的其余部分"},
    {"this picture", "这张图片"},
    {"{0} (Exact GPS Stripped)", "{0}（已去除精确 GPS）"},
    {"{0} Archive", "{0}存档"},
    {"{0} Cameras Active", "{0} 台相机同时使用"},
    {"{0} Chronicle", "{0} 纪事"},
    {"{0} Destinations · Great-Circle Log", "{0} 个目的地 · 大圆航线日志"},
    {"{0} EXIF-verified frames", "{0} 张经 EXIF 验证的照片"},
    {"{0} GPS · {1}% N · {2}% E", "{0} 个定位 · 北半球 {1}% · 东半球 {2}%"},
    {"{0} Geotagged Clusters", "{0} 个地理标记聚类"},
    {"{0} Hub", "{0} 枢纽"},
    {"{0} Milestone", "{0} 里程碑"},
    {"{0} airport corridor photos", "机场走廊 {0} 张照片"},
    {"{0} and {1} not shown", "还有 {0}和 {1}未显示"},
    {"{0} frames on {1}", "{1} 的 {0} 张"},
    {"{0} geotagged photos", "{0} 张带地理标记的照片"},
    {"{0} items", "{0} 项"},
    {"{0} more columns", "{0} 列"},
    {"{0} more rows", "{0} 行"},
    {"{0} not shown", "还有 {0}未显示"},
    {"{0} photos", "{0} 张照片"},
    {"{0} photos in solar window", "该时段 {0} 张照片"},
    {"{0} photos on {1}", "{1} 的 {0} 张照片"},
    {"{0} photos revisited", "重访 {0} 张照片"},
    {"{0} pts · {1}", "{0} 个点 · {1}"},
    {"{0} seasonal frames", "{0} 张季节照片"},
    {"← Close Story", "← 关闭故事"},
    {"← Prev", "← 上一个"},
    {"← Previous", "← 上一个"},
    {"☀ Light Paper", "☀ 浅色纸张"},
    {"☾ Dark Cinema", "☾ 深色影院"},
    {"✓ In Binder", "✓ 已加入相册"},
    {"✓ Plaque OCR", "✓ 铭牌已识别"},
    {"✓ Vision Ready", "✓ 视觉分析完成"},
    {"✨ Local AI", "✨ 本机 AI"},
    {"🏛️ Plaque & Research", "🏛️ 铭牌与研究"},
    {"🏛️ TWO-TIER PLAQUE OCR & CURATORIAL RESEARCH",
     "🏛️ 两级铭牌识别与策展研究"},
    {"📖 Read Story", "📖 阅读故事"},
    {"📖 Story", "📖 故事"},
    {"🔒 AI Impression (Local)", "🔒 AI 印象（本机）"},
    {"🔗 1-Click Share {0} ({1})", "🔗 一键分享 {0}（{1}）"},
    {"🛡️ Safe-Share", "🛡️ 安全分享"},
    {"🛡️ Safe-Share & Automated Privacy Guardrails",
     "🛡️ 安全分享与自动隐私防护"},
    {"🛡️ Safe-Share marked for {0} · no clean copy has been made",
     "🛡️ 已为 {0} 标记安全分享 · 尚未制作去除信息的副本"},
    {"🛡️ Safe-Share: ON (GPS Redacted)", "🛡️ 安全分享：开（已隐去 GPS）"},
    {"🛡️ Safe-Share: Off (Show GPS)", "🛡️ 安全分享：关（显示 GPS）"},
});

// Evaluated by the compiler for the static_assert below, so an entry put in the wrong position
// stops the build instead of making a lookup miss at run time. It looks at the English side only;
// the translations may come in whatever order follows.
constexpr bool sorted() {
    // Starts at 1 because each step compares an entry with the one before it. The comparison is
    // strict, so a repeated English text fails as well as a misplaced one. Characters compare as
    // unsigned bytes: " ({0} photos)" precedes " ({0})" because a space (0x20) is below ")"
    // (0x29), and texts that begin with an arrow or emoji come after those that begin with ASCII.
    for (std::size_t i = 1; i < kTable.size(); ++i)
        if (!(kTable[i - 1].english < kTable[i].english)) return false;
    // Reached when every neighbouring pair is in rising order, which is enough to prove the whole
    // table sorted and free of duplicate keys.
    return true;
}
// Without this check a misplaced entry would do quiet harm: the binary search could pass it by, or
// be led astray by it for other texts, and a Chinese page would show English there with no error.
static_assert(sorted(), "keep the table in byte order of its English texts");

}  // namespace ui_text_detail

// `english` in `locale`: the table's Chinese for a Chinese locale ("zh", "zh-CN"…), else
// `english` unchanged (also for a text the table lacks).
inline std::string_view ui_text(std::string_view english, std::string_view locale) {
    using ui_text_detail::kTable;
    // A case-sensitive prefix test, so "zh-TW" gets the same Chinese as "zh-CN", while "ZH" and an
    // empty locale get English. The view returned here is the caller's own, so it is valid only as
    // long as the text that was passed in; a translation, by contrast, points into the table and
    // stays valid.
    if (!locale.starts_with("zh")) return english;
    // Finds the first entry whose English is not less than the wanted text, comparing through the
    // `english` member. That entry is just the place where the text would stand, not yet a match:
    // "Zoomed" is missing from the table and lands on "curated", the entry after "Zoom out".
    const auto it = std::ranges::lower_bound(kTable, english, {}, &UiTextPair::english);
    // The end test has to come first, because a text that sorts after the last entry leaves
    // nothing to dereference. The equality test then rejects a mere neighbour, so "Zoomed" comes
    // back unchanged instead of as the translation of "curated".
    return it != kTable.end() && it->english == english ? it->chinese : english;
}

// `english`, a text with numbered places ("{0} photos on {1}"), in `locale`'s language with each
// place filled from `args` in the order of its number: a translation may put the places in
// another order ("{1} 的 {0} 张照片"). A place without an argument is left as written.
inline std::string ui_format(std::string_view english, std::string_view locale,
                             std::initializer_list<std::string_view> args) {
    // The lookup uses the pattern with its places still unfilled, since that is the form the table
    // holds. Filling first would turn "{0} items" into "7 items", which matches no entry and would
    // stay English.
    const std::string_view pattern = ui_text(english, locale);
    std::string out;
    out.reserve(pattern.size() + 16);
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // A place is exactly "{", one digit and "}", so numbers run from 0 to 9 and "{10}" is
        // ordinary text. The bound on i + 2 is tested before the later bytes are read, which keeps
        // a "{" near the end of the pattern from reading past it. Going byte by byte is fine for
        // the Chinese too, because bytes of multi-byte UTF-8 characters never equal these ASCII
        // ones.
        const bool place = pattern[i] == '{' && i + 2 < pattern.size() && pattern[i + 2] == '}' &&
                           pattern[i + 1] >= '0' && pattern[i + 1] <= '9';
        // For a byte that starts no place, n becomes args.size(), one past the last valid index.
        // The single test below then covers both ordinary text and a place whose number has no
        // argument.
        const auto n = place ? static_cast<std::size_t>(pattern[i + 1] - '0') : args.size();
        if (n < args.size()) {
            // Indexed by the number in the place, not by the order of appearance. With "1", "50"
            // and "3", the pattern "Showing {0}–{1} · Page {2}" in Chinese gives "第 3 页 · 显示第 1–50
            // 项". The argument goes straight to the output and is not scanned again, so a name
            // that itself contains "{1}" is shown as it is.
            out += args.begin()[n];
            // Skips the digit and the closing brace; the loop's own increment passes the opening
            // one, three bytes in all.
            i += 2;
        } else {
            // For a place without an argument this copies just the "{"; the digit and "}" follow
            // in the next two rounds as ordinary bytes, which leaves the place whole in the
            // result.
            out += pattern[i];
        }
    }
    return out;
}

// Every text of the table, for checks that a Chinese page shows none of their English.
inline std::span<const UiTextPair> ui_text_table() { return ui_text_detail::kTable; }

}  // namespace renderer
