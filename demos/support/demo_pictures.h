#pragma once

#include <QDir>
#include <QString>
#include <optional>

class QApplication;
class QWidget;

namespace quorvel {

// What the demo programs share: the folder named by their one argument, the font and texts
// the pictures are made with, and a widget rendered there as a PNG file at twice its size.
class DemoPictures {
 public:
  // Checks the arguments and makes the folder; otherwise says why and gives the exit status
  // (2 for a wrong call, 1 for a folder that cannot be made) in `failure`.
  static std::optional<DemoPictures> open(QApplication& app, int argc, char** argv, int& failure);

  const QDir& folder() const { return folder_; }
  // Renders `widget` as "<name>.png" in the folder and prints the file's path.
  bool save(QWidget& widget, const QString& name) const;
  // Lets pending layout and paint events run.
  static void settle();

 private:
  explicit DemoPictures(QDir folder) : folder_(std::move(folder)) {}

  QDir folder_;
};

}  // namespace quorvel
