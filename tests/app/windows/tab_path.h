#pragma once

#include <gtest/gtest.h>

#include <QWidget>

#include <vector>

namespace quorvel::test {

// The controls the Tab key visits in `window`, in order, starting after `from` and ending on it.
inline std::vector<QWidget*> tabPath(QWidget& from) {
  std::vector<QWidget*> path;
  QWidget* next = &from;
  do {
    next = next->nextInFocusChain();
    if (next->isVisible() && next->isEnabled() && (next->focusPolicy() & Qt::TabFocus) != 0 && next->focusProxy() == nullptr) {
      path.push_back(next);
    }
  } while (next != &from);
  return path;
}

// Whether each control of `path` lies no higher on screen than the one before it.
inline testing::AssertionResult goesDown(const std::vector<QWidget*>& path) {
  for (std::size_t i = 1; i < path.size(); ++i) {
    const int above = path[i - 1]->mapToGlobal(QPoint(0, path[i - 1]->height() / 2)).y();
    const int here = path[i]->mapToGlobal(QPoint(0, path[i]->height() / 2)).y();
    if (here < above) {
      return testing::AssertionFailure() << path[i]->objectName().toStdString() << " (" << path[i]->metaObject()->className()
                                         << ") at " << here << " comes after " << path[i - 1]->objectName().toStdString()
                                         << " at " << above;
    }
  }
  return testing::AssertionSuccess();
}

}  // namespace quorvel::test
