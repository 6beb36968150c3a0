/*
 * Builds the main window's menus, toolbar, zoom box and status bar, and keeps its placement in the
 * ini file. The tables of menus, keys and toolbar items are turned into Qt actions looked up by
 * command id, and OnCmdMsg and OnUpdateCmdUI handle the commands that belong to the frame itself.
 * OnCreate runs the steps in a fixed order, since the zoom box replaces an action the toolbar must
 * already hold, and then publishes the controls in g_FrameControls. PreCreateWindow reads back the
 * position and size that OnClose stores.
 */
#include "viewer/app/main_frame.h"

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QMenuBar>
#include <QPainter>
#include <QPalette>

#include "viewer/app/quillon_app.h"
#include "viewer/app/toolbar_images.h"
#include "viewer/core/resource.h"
#include "viewer/core/settings.h"
#include "viewer/platform/kernel/profile.h"

using namespace quillon;

// Borrowed pointers to the frame's controls, filled at the end of OnCreate. The frame's
// constructor and destructor both reset them, so no pointer to a deleted widget stays behind.
FrameControls g_FrameControls;

void CToolBarCmb::paintEvent(QPaintEvent* event) {
  QToolBar::paintEvent(event);
  // There is nothing to cover until PlaceToolBarControl has set the widget.
  if (!slot_widget) return;
  QPainter painter(this);
  // Painting after the base class covers whatever the toolbar drew behind the combo box with the
  // plain button colour.
  painter.fillRect(slot_widget->geometry(), palette().button());
}

CMainFrame::CMainFrame() { g_FrameControls = FrameControls(); }

CMainFrame::~CMainFrame() { g_FrameControls = FrameControls(); }

BOOL CMainFrame::PreCreateWindow(CREATESTRUCT& cs) {
  cs.add_to_title = false;
  const std::string ini = g_pszIniPath;
  // The defaults apply while the ini file has no such key, as before the first close. The keys
  // must stay the same as in OnClose.
  cs.x = GetPrivateProfileIntA(kWindowInfo, kXPoint, kDefaultPoint, ini);
  cs.y = GetPrivateProfileIntA(kWindowInfo, kYPoint, kDefaultPoint, ini);
  cs.cx = GetPrivateProfileIntA(kWindowInfo, kXSizeWindow, kDefaultWindowSize, ini);
  cs.cy = GetPrivateProfileIntA(kWindowInfo, kYSizeWindow, kDefaultWindowSize, ini);
  return TRUE;
}

int CMainFrame::OnCreate() {
  CreateMenus();
  CreateToolBar();
  CreateStatusBar();
  // Needs the finished toolbar, because the action of ID_ZOOM_COMBO marks the place where the box
  // goes.
  PlaceToolBarControl(2, ID_ZOOM_COMBO, 110, 200);
  FillZoomCombo();
  g_FrameControls.zoom_box = m_wndZoomBox;
  g_FrameControls.status_bar = statusBar();
  for (int i = 0; i < 3; ++i) g_FrameControls.panes[i] = m_panes[i];
  return 0;
}

void CMainFrame::CreateMenus() {
  for (const Menu& m : MainMenu()) {
    QMenu* menu = menuBar()->addMenu(QString::fromUtf8(m.title));
    for (const MenuItem& item : m.items) {
      // An id of 0 stands for a separator.
      if (!item.id) {
        menu->addSeparator();
        continue;
      }
      QAction* a = CommandAction(item.id);
      const std::string text = item.text;
      const std::size_t tab = text.find('\t');
      // Only the part before the tab becomes the caption: "Open\tCtrl+O" gives "Open". Without a
      // tab, find answers npos and substr keeps the whole text. The working shortcuts come from
      // Accelerators() below.
      a->setText(QString::fromStdString(text.substr(0, tab)));
      a->setStatusTip(QString::fromStdString(CommandPrompt(item.id)));
      menu->addAction(a);
    }
    // Command states are refreshed just before a menu opens, so its items show the current state.
    connect(menu, &QMenu::aboutToShow, this, [this]() { UpdateCommandUI(); });
  }
  for (const Accelerator& k : Accelerators()) CommandAction(k.id)->setShortcut(QKeySequence(QString::fromUtf8(k.key)));
  // The view's commands that the menus and keys do not reach: a context menu of the view.
  for (int id : {ID_VIEW_FITWINDOW,       ID_VIEW_ZOOM25,         ID_VIEW_ZOOM50,     ID_VIEW_ZOOM75,
                 ID_VIEW_ZOOM100,         ID_VIEW_ZOOM150,        ID_VIEW_ZOOM200,    ID_VIEW_ZOOM400,
                 ID_VIEW_UNSCALE1,        ID_VIEW_UNSCALE2,       ID_VIEW_UNSCALE4,   ID_VIEW_ROTATE_RESET,
                 ID_VIEW_ROTATE_RIGHT,    ID_VIEW_ROTATE_LEFT,    ID_VIEW_ROTATE_180, ID_VIEW_ROTATE_RIGHT_ALL,
                 ID_VIEW_ROTATE_LEFT_ALL, ID_VIEW_ROTATE_180_ALL, ID_VIEW_IMAGEINFO,  ID_FILE_EXPORT_TIFFFX}) {
    QAction* a = CommandAction(id);
    // The item is named by its command's tool tip.
    a->setText(QString::fromStdString(CommandTip(id)));
    a->setStatusTip(QString::fromStdString(CommandPrompt(id)));
    // The view must already exist at this point; otherwise the actions are prepared but attached
    // to nothing.
    if (CScrollView* view = GetActiveView()) view->addAction(a);
  }
  // With this policy Qt builds the context menu from the view's own action list, so no handler is
  // needed.
  if (CScrollView* view = GetActiveView()) view->setContextMenuPolicy(Qt::ActionsContextMenu);
}

void CMainFrame::CreateToolBar() {
  m_wndToolBar = new CToolBarCmb(this);
  m_wndToolBar->setObjectName(QString::number(ID_VIEW_TOOLBAR));
  m_wndToolBar->setIconSize(QSize(24, 24));
  m_wndToolBar->setMovable(true);
  m_wndToolBar->setFloatable(true);
  addToolBar(Qt::TopToolBarArea, m_wndToolBar);
  for (const ToolBarItem& item : ToolBarItems()) {
    if (!item.id) {
      QAction* sep = m_wndToolBar->addSeparator();
      sep->setObjectName("separator");
      continue;
    }
    QAction* a = CommandAction(item.id);
    a->setIcon(ToolBarImage(item.image));
    a->setToolTip(QString::fromStdString(CommandTip(item.id)));
    a->setStatusTip(QString::fromStdString(CommandPrompt(item.id)));
    m_wndToolBar->addAction(a);
    // The toolbar creates a button for each action; fixing its size leaves a margin around the 24
    // x 24 icon.
    if (QWidget* button = m_wndToolBar->widgetForAction(a)) button->setFixedSize(31, 30);
  }
  QAction* toggle = CommandAction(ID_VIEW_TOOLBAR);
  toggle->setCheckable(true);
  // The toolbar starts out shown; later OnUpdateCmdUI derives the check mark from its actual
  // state.
  toggle->setChecked(true);
}

void CMainFrame::PlaceToolBarControl(int item, int id, int width, int height) {
  // Item `item` becomes the combo box of the given width; its drop-down list is `height` high.
  QAction* slot = FindAction(id);
  m_wndZoomBox = new QComboBox(m_wndToolBar);
  m_wndZoomBox->setObjectName(QString::number(id));
  m_wndZoomBox->setEditable(true);
  // Pressing Enter on a typed value must not add it to the list.
  m_wndZoomBox->setInsertPolicy(QComboBox::NoInsert);
  // What is typed stays as typed: completing "10" to "100%" would zoom to what was not asked.
  m_wndZoomBox->setCompleter(nullptr);
  m_wndZoomBox->setFixedWidth(width);
  // Converts the list height from pixels to rows: 200 at a font height of 16 gives 12. The inner
  // max prevents a division by zero and the outer one keeps at least one row.
  m_wndZoomBox->setMaxVisibleItems(std::max(1, height / std::max(1, m_wndZoomBox->fontMetrics().height())));
  m_wndZoomBox->setFont(QApplication::font());
  // The box is inserted in front of the old action before that action is removed, because the
  // action marks the position.
  QAction* box = m_wndToolBar->insertWidget(slot, m_wndZoomBox);
  box->setObjectName(QString::number(id));
  m_wndToolBar->removeAction(slot);
  // From here on paintEvent covers the area behind the box.
  m_wndToolBar->slot_widget = m_wndZoomBox;
  (void)item;
}

void CMainFrame::FillZoomCombo() {
  for (const std::string& s : ZoomComboItems()) m_wndZoomBox->addItem(QString::fromStdString(s));
  // The box starts on the fifth entry, so the order of ZoomComboItems() decides the zoom first
  // shown.
  m_wndZoomBox->setCurrentIndex(4);
}

void CMainFrame::CreateStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName(QString::number(ID_VIEW_STATUS_BAR));
  for (int i = 0; i < 3; ++i) {
    m_panes[i] = new QLabel(bar);
    m_panes[i]->setObjectName(QString("pane%1").arg(i));
  }
  // The stretch of 1 gives this pane the free width; the permanent panes stay at the right end.
  bar->addWidget(m_panes[0], 1);
  // The indicator strings only size their panes.
  const int ids[2] = {IDS_INDICATOR_SIZE, IDS_INDICATOR_PAGE};
  for (int i = 1; i < 3; ++i) {
    // Pane 1 takes ids[0] and pane 2 ids[1], hence the i - 1. The text's width plus 8 pixels is
    // only a minimum, so a longer text can still widen the pane.
    const QString sizing = QString::fromStdString(LoadString(ids[i - 1]));
    m_panes[i]->setMinimumWidth(m_panes[i]->fontMetrics().horizontalAdvance(sizing) + 8);
    bar->addPermanentWidget(m_panes[i]);
  }
}

void CMainFrame::SetPaneText(int pane, const std::string& text) {
  // An index outside 0 to 2, or a pane that is still null, is ignored; GetPaneText answers an
  // empty string in the same cases.
  if (pane >= 0 && pane < 3 && m_panes[pane]) m_panes[pane]->setText(QString::fromStdString(text));
}

std::string CMainFrame::GetPaneText(int pane) const {
  return pane >= 0 && pane < 3 && m_panes[pane] ? m_panes[pane]->text().toStdString() : std::string();
}

void CMainFrame::WriteProfileInt(const char* key, int value) {
  // The qualifier is required: inside the class the plain name finds this member, which hides the
  // namespace function.
  quillon::WriteProfileInt(g_pszIniPath, kWindowInfo, key, value);
}

void CMainFrame::OnClose() {
  // The normal placement, also of a maximised window.
  const QRect normal = isMaximized() ? normalGeometry() : geometry();
  // An invalid rectangle is not stored, so the last good placement stays in the file.
  if (normal.isValid()) {
    WriteProfileInt(kWindowFlag, isMaximized() ? 3 : 5);
    WriteProfileInt(kXPoint, normal.left());
    WriteProfileInt(kYPoint, normal.top());
    WriteProfileInt(kXSizeWindow, normal.width());
    WriteProfileInt(kYSizeWindow, normal.height());
  }
  // Unlike the rectangle above, this one includes the window frame and, for a maximised window, is
  // its current size; it has keys of its own.
  const QRect now = frameGeometry();
  WriteProfileInt(kXSizeImage, now.width());
  WriteProfileInt(kYSizeImage, now.height());
  // The base class comes last, after the geometry has been read and stored.
  CFrameWnd::OnClose();
}

BOOL CMainFrame::OnCmdMsg(int id) {
  switch (id) {
    // isHidden() reports the toolbar's own state, whereas isVisible() would also be false while
    // the whole window is not shown. Passing it to setVisible flips the state.
    case ID_VIEW_TOOLBAR: m_wndToolBar->setVisible(m_wndToolBar->isHidden()); return TRUE;
    case ID_APP_EXIT: PostClose(); return TRUE;
    // FALSE tells the caller that the frame does not handle this command.
    default: return FALSE;
  }
}

BOOL CMainFrame::OnUpdateCmdUI(CCmdUI& ui) {
  switch (ui.m_nID) {
    case ID_VIEW_TOOLBAR: ui.SetCheck(m_wndToolBar->isHidden() ? 0 : 1); return TRUE;
    // Exit needs no state of its own, but has to be claimed here as a command the frame handles.
    case ID_APP_EXIT: return TRUE;
    default: return FALSE;
  }
}
