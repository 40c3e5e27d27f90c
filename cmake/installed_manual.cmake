# Leaves out of the manual, made from the build tree's --help, the flags of what a package does not
# install: the showcase and the site compiler stay in the checkout.
# usage: cmake -DMANUAL=FILE -P installed_manual.cmake
file(READ ${MANUAL} text)
string(REPLACE ".TP\n\\fB\\-\\-showcase\\-dsl\\fR\nthe page\\-language showcase\n" "" text "${text}")
string(REPLACE ".TP\n\\fB\\-\\-vop\\-site\\fR DIR [NAME]\na site from its folder\n" "" text "${text}")
file(WRITE ${MANUAL} "${text}")
