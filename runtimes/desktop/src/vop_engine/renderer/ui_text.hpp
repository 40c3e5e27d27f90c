#pragma once

// The texts renderers write themselves (step buttons, names of icon-only controls, waiting notes,
// the photo passport's labels), in the page's language: English as written in the renderer,
// Chinese from one table. Texts made of data (names, places, numbers) are not here. Kept in this
// header, as the table is all there is.

#include <algorithm>
#include <array>
#include <span>
#include <string_view>

namespace renderer {

struct UiTextPair {
    std::string_view english, chinese;
};

namespace ui_text_detail {

// Kept in byte order of the English, so a lookup is a binary search.
inline constexpr std::array kTable = std::to_array<UiTextPair>({
    {"+ Create Binder", "+ 新建相册"},
    {"24-Hour Local Solar Rhythm (00:00–23:00)", "24 小时当地日照节律（00:00–23:00）"},
    {"2D Day/Night", "2D 昼夜"},
    {"2D Vector Canvas Ready", "二维矢量画布就绪"},
    {"3D Curved Globe", "3D 地球"},
    {"3D Globe", "3D 地球"},
    {"51.6° ISS", "51.6° 国际空间站"},
    {"53° LEO Core", "53° 低轨核心"},
    {"55° MEO Relay", "55° 中轨中继"},
    {"97.6° Polar SSO", "97.6° 极地太阳同步"},
    {"Afternoon 12–17h", "下午 12–17 时"},
    {"Airport Hubs", "机场枢纽"},
    {"All Shells (4)", "全部轨道层 (4)"},
    {"Archive", "归档"},
    {"Auto-Curated Exposure Photo Story", "自动编排的摄影故事"},
    {"BAR", "柱状图"},
    {"BENTO", "便当网格"},
    {"Block private / sensitive frames from shared stories", "禁止私密 / 敏感照片进入分享故事"},
    {"Browse Photos →", "浏览照片 →"},
    {"Calendar", "日历"},
    {"Camera Bodies & Zero-Cloud EXIF Optics Forensics", "相机机身与本地 EXIF 镜头鉴定"},
    {"Camera Gear & Country Telemetry", "相机器材与国家统计"},
    {"Cameras & Units", "相机与机身"},
    {"Canvas", "画布"},
    {"Center", "中心"},
    {"Chronicle Span", "时间跨度"},
    {"Cities & Places", "城市与地点"},
    {"Copy", "复制"},
    {"Countries", "国家"},
    {"DAY", "日视图"},
    {"DOUGHNUT", "环形图"},
    {"Day-of-Week Shutter Cadence (Mon–Sun)", "每周快门节奏（周一至周日）"},
    {"Desktop", "桌面"},
    {"Drag to rotate", "拖动旋转"},
    {"EXIF Bodies", "EXIF 机身"},
    {"Easternmost", "最东"},
    {"Editor", "编辑器"},
    {"Explore →", "探索 →"},
    {"FLOATING", "浮动"},
    {"Fri", "周五"},
    {"Geo Footprints", "地理足迹"},
    {"Global", "全球"},
    {"Global Footprint & Hotspots", "全球足迹与热点"},
    {"Golden/Eve 18–21h", "黄昏 18–21 时"},
    {"HOX Terminal", "HOX 终端"},
    {"LINE", "折线图"},
    {"Lens not recorded", "未记录镜头"},
    {"Loading image…", "正在载入图片…"},
    {"MONTH", "月视图"},
    {"Map", "地图"},
    {"Mon", "周一"},
    {"Morning 06–11h", "上午 06–11 时"},
    {"New Folder", "新建文件夹"},
    {"Next", "下一张"},
    {"Next →", "下一个 →"},
    {"Night 22–05h", "夜间 22–05 时"},
    {"No", "否"},
    {"No chart data", "暂无图表数据"},
    {"Northernmost", "最北"},
    {"OFF", "关"},
    {"ON", "开"},
    {"On This Day · Seasonal Flashbacks · Multi-Year Revisits · Shared Moments",
     "那年今日 · 季节回顾 · 多年重访 · 共同时刻"},
    {"Orbital Telemetry & Global Trajectories", "轨道遥测与全球航迹"},
    {"PANELS", "面板"},
    {"PIE", "饼图"},
    {"Post", "发布"},
    {"Preferences · not enforced", "偏好设置 · 尚未执行"},
    {"Previous", "上一张"},
    {"Protect family & children portraits from public export", "保护家人与儿童肖像不被公开导出"},
    {"Read-Only", "只读"},
    {"Retry", "重试"},
    {"SINGLE", "单窗"},
    {"Sat", "周六"},
    {"Satellite Map", "卫星地图"},
    {"Saved in this window only; nothing applies these rules to shares or exports yet.",
     "仅保存在此窗口中；目前还没有任何功能把这些规则用于分享或导出。"},
    {"Seasonal Monthly Distribution (Jan–Dec)", "每月分布（一月至十二月）"},
    {"Series", "系列"},
    {"Sign in", "登录"},
    {"Slice", "扇区"},
    {"Southernmost", "最南"},
    {"Street Map", "街道地图"},
    {"Strip GPS coordinates near Home & School geofences", "去除家和学校地理围栏附近的 GPS 坐标"},
    {"Stroke", "描边"},
    {"Sun", "周日"},
    {"Thu", "周四"},
    {"Time-Capsule & Nostalgia Chronicle", "时光胶囊与怀旧纪事"},
    {"Timeline", "时间线"},
    {"Tue", "周二"},
    {"Upload File", "上传文件"},
    {"Upload Folder", "上传文件夹"},
    {"VIRTUAL", "虚拟桌面"},
    {"Virtual Binders & Exposure Editorial Stories", "虚拟相册与摄影故事"},
    {"Visited Clusters", "到访地点"},
    {"WEEK", "周视图"},
    {"Warn before sharing close-up biometric portraits", "分享近距离生物特征肖像前提醒"},
    {"Wed", "周三"},
    {"Westernmost", "最西"},
    {"Write a comment…", "写评论…"},
    {"Yes", "是"},
    {"Zero-touch Companion Supplement Envelope (0 B in .photos library)",
     "零接触附属信封（.photos 图库中占 0 B）"},
    {"Zoom", "缩放"},
    {"curated", "张精选"},
    {"frames", "张"},
    {"photo", "张照片"},
    {"photos", "张照片"},
    {"pins", "个标记"},
    {"this picture", "这张图片"},
    {"← Prev", "← 上一个"},
    {"← Previous", "← 上一个"},
    {"📖 Read Story", "📖 阅读故事"},
    {"🛡️ Safe-Share & Automated Privacy Guardrails", "🛡️ 安全分享与自动隐私防护"},
});

constexpr bool sorted() {
    for (std::size_t i = 1; i < kTable.size(); ++i)
        if (!(kTable[i - 1].english < kTable[i].english)) return false;
    return true;
}
static_assert(sorted(), "keep the table in byte order of its English texts");

}  // namespace ui_text_detail

// `english` in `locale`: the table's Chinese for a Chinese locale ("zh", "zh-CN"…), else
// `english` unchanged (also for a text the table lacks).
inline std::string_view ui_text(std::string_view english, std::string_view locale) {
    using ui_text_detail::kTable;
    if (!locale.starts_with("zh")) return english;
    const auto it = std::ranges::lower_bound(kTable, english, {}, &UiTextPair::english);
    return it != kTable.end() && it->english == english ? it->chinese : english;
}

// Every text of the table, for checks that a Chinese page shows none of their English.
inline std::span<const UiTextPair> ui_text_table() { return ui_text_detail::kTable; }

}  // namespace renderer
