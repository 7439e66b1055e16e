#pragma once
// The QApplication of the skin tests, created once per process on the offscreen platform.

#include <QApplication>

namespace tornel::test {

QApplication& SkinTestApp();

} // namespace tornel::test
