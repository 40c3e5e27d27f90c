#include "render/spatial_astral/spatial_texts.hpp"

#include <array>

#include "render/renderer/ui_text.hpp"

namespace spatial_astral {
namespace {

// The globe's, the map's and the astral views' labels in Chinese, in byte order of the English.
constexpr auto kTexts = std::to_array<renderer::UiTextPair>({
    {"2D Day/Night", "2D 昼夜"},
    {"3D Globe", "3D 地球"},
    {"51.6° ISS", "51.6° 国际空间站"},
    {"53° LEO Core", "53° 低轨核心"},
    {"55° MEO Relay", "55° 中轨中继"},
    {"97.6° Polar SSO", "97.6° 极地太阳同步"},
    {"All Shells (4)", "全部轨道层 (4)"},
    {"COUNTRIES", "个国家"},
    {"Camera Capture Footprint ({0})", "相机拍摄足迹（{0}）"},
    {"Center", "中心"},
    {"DRAG TO PAN · WHEEL TO ZOOM", "拖动平移 · 滚轮缩放"},
    {"Drag to rotate", "拖动旋转"},
    {"GPS EXIF VERIFIED", "GPS EXIF 已验证"},
    {"Globe", "地球仪"},
    {"KM", "公里"},
    {"Map", "地图"},
    {"OPTICS &amp; EXIF TELEMETRY", "光学与 EXIF 数据"},
    {"OSTRIVEL · TRAVEL PASSPORT", "OSTRIVEL · 旅行护照"},
    {"Orbital Telemetry & Global Trajectories", "轨道遥测与全球航迹"},
    {"Reset view", "重置视图"},
    {"SPATIAL ATLAS · PLACES", "空间地图集 · 地点"},
    {"Zoom", "缩放"},
    {"Zoom in", "放大"},
    {"Zoom out", "缩小"},
    {"pins", "个标记"},
    {"{0} Destinations · Great-Circle Log", "{0} 个目的地 · 大圆航线日志"},
    {"{0} Geotagged Clusters", "{0} 个地理标记聚类"},
});
static_assert(renderer::ui_texts_sorted(kTexts),
              "keep the table in byte order of its English texts");

}  // namespace

void register_spatial_texts() {
    renderer::register_ui_texts(kTexts);
}

}  // namespace spatial_astral
