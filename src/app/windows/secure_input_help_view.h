#pragma once

#include <functional>
#include <optional>

#include <QDialog>
#include <QString>

#include "app/dictation/secure_input_monitor.h"
#include "app/support/observable.h"

class QVBoxLayout;

namespace quorvel {

class AppModel;
class StyledButton;

// "Why Quorvel isn't typing": follows the secure-input monitor live (the blocker's explanation
// and two steps, or the success banner once typing works again) and offers to copy the text the
// app keeps for the user. The monitor and the model must outlive the window. GUI thread only.
class SecureInputHelpView : public QDialog {
  Q_OBJECT

 public:
  static constexpr int width = 500;
  static constexpr int height = 380;

  SecureInputHelpView(SecureInputMonitor& monitor, AppModel& model, std::function<void(const QString&)> copyText,
                      std::function<void()> close, QWidget* parent = nullptr);

  bool copied() const { return copied_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void rebuild();

  SecureInputMonitor& monitor_;
  AppModel& model_;
  std::function<void(const QString&)> copyText_;
  std::function<void()> close_;
  bool copied_ = false;
  // The transcript as last drawn: what "Copy Text" copies.
  std::optional<QString> shownTranscript_;
  QVBoxLayout* layout_ = nullptr;  // owned by the window
  QWidget* body_ = nullptr;        // remade on every change
  StyledButton* defaultButton_ = nullptr;
  StyledButton* cancelButton_ = nullptr;
  Observable<SecureInputMonitor::Blocker>::Subscription blocker_;
  Observable<std::optional<std::string>>::Subscription transcript_;
  Observable<bool>::Subscription appearance_;
};

}  // namespace quorvel
