// layout-probe [--html] < fixture.json
// Prints the toolkit's laid-out boxes as JSON, or the same tree as an HTML page, laid out with the
// tests' fonts configuration (the build's test-fonts/fonts.conf) as the recordings are.

#include <QGuiApplication>
#include <cstring>
#include <iostream>
#include <iterator>

#include "box_tree.hpp"
#include "recording.hpp"

int main(int argc, char** argv) {
    bool html = argc > 1 && std::strcmp(argv[1], "--html") == 0;
    if (argc > 2 || (argc == 2 && !html)) {
        std::cerr << "usage: layout-probe [--html] < boxes.json\n";
        return 2;
    }
    probe::use_recording_fonts();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);  // fonts
    std::string json(std::istreambuf_iterator<char>(std::cin), {});
    auto input = probe::read_probe_input(json);
    if (!input) {
        std::cerr << "layout-probe: " << input.error() << "\n";
        return 1;
    }
    if (html) {
        std::cout << probe::to_html(*input);
        return 0;
    }
    auto boxes = probe::toolkit_layout(*input);
    if (!boxes) {
        std::cerr << "layout-probe: " << boxes.error() << "\n";
        return 1;
    }
    std::cout << probe::write_boxes(*boxes);
    return 0;
}
