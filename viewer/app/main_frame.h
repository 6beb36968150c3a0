// The main frame: tool bar with the zoom box, status bar with the size and page panes, menus and
// accelerators, and the window settings stored on close.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QStatusBar>
#include <QToolBar>

#include "viewer/platform/ui/afxwin.h"

// A tool bar that paints the zoom box's slot in the button face, so no image shows behind it.
class CToolBarCmb : public QToolBar {
 public:
  explicit CToolBarCmb(QWidget* parent) : QToolBar(parent) {}
  QWidget* slot_widget = nullptr;  // the widget in item 2

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// What the view reaches of the frame.
struct FrameControls {
  int reserved = 0;
  QComboBox* zoom_box = nullptr;
  QStatusBar* status_bar = nullptr;
  QLabel* panes[3] = {nullptr, nullptr, nullptr};
};
extern FrameControls g_FrameControls;

class CMainFrame : public CFrameWnd {
 public:
  CMainFrame();
  ~CMainFrame() override;

  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  int OnCreate() override;
  void OnClose() override;
  BOOL OnCmdMsg(int id) override;
  BOOL OnUpdateCmdUI(CCmdUI& ui) override;

  CToolBarCmb* GetToolBar() const { return m_wndToolBar; }
  QComboBox* GetZoomBox() const { return m_wndZoomBox; }
  // The status bar's pane texts.
  void SetPaneText(int pane, const std::string& text);
  std::string GetPaneText(int pane) const;
  // Writes a value of [WINDOWINFO] as decimal text.
  void WriteProfileInt(const char* key, int value);

 private:
  void CreateToolBar();
  void CreateStatusBar();
  void CreateMenus();
  void PlaceToolBarControl(int item, int id, int width, int height);
  void FillZoomCombo();

  CToolBarCmb* m_wndToolBar = nullptr;
  QComboBox* m_wndZoomBox = nullptr;
  QLabel* m_panes[3] = {nullptr, nullptr, nullptr};
};
