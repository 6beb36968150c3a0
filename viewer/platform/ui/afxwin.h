// A small window layer in place of the framework the viewer was written for, on Qt 6 Widgets.
//
// Mapping: CWinApp owns the QApplication and runs its event loop; CSingleDocTemplate makes the one
// document, frame and view on the first open and reuses them; CFrameWnd is a QMainWindow whose
// actions carry command ids and route them view first, then frame; CCmdUI update handlers run
// after every command and document update. CScrollView is a QAbstractScrollArea that erases, then
// calls OnDraw with a CDC over a painter translated by the scroll offset. CDialog is a QDialog whose
// controls are found by id (the id is their object name). Message boxes go through a replaceable
// sink, so that tests record them instead of blocking.
#pragma once

#include <QAbstractScrollArea>
#include <QAction>
#include <QDialog>
#include <QImage>
#include <QMainWindow>
#include <QPainter>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "viewer/platform/kernel/bitmap.h"
#include "viewer/platform/kernel/document.h"
#include "viewer/platform/kernel/types.h"

class QApplication;

// ---- message boxes and the wait cursor ----

using MessageBoxSink = std::function<void(const std::string& text)>;
// Replaces where message boxes go (null: a modal box); answers the previous sink.
MessageBoxSink SetMessageBoxSink(MessageBoxSink sink);
int AfxMessageBox(const std::string& text);

// The wait cursor for the object's lifetime.
class CWaitCursor {
 public:
  CWaitCursor();
  ~CWaitCursor();
  CWaitCursor(const CWaitCursor&) = delete;
  CWaitCursor& operator=(const CWaitCursor&) = delete;
};

// ---- painting ----

struct CRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};

inline constexpr unsigned RGB(int r, int g, int b) {
  return static_cast<unsigned>(r) | static_cast<unsigned>(g) << 8 | static_cast<unsigned>(b) << 16;
}

class CDC {
 public:
  explicit CDC(QPainter* painter) : m_pPainter(painter) {}
  // Copies a bottom-up 24-bit BGR bitmap 1:1 to (x, y).
  int StretchDIBits(int x, int y, const BITMAPINFOHEADER& info, const std::uint8_t* bits);
  void FillSolidRect(const CRect& rect, unsigned colour);
  CRect GetClipBox() const;
  QPainter* painter() const { return m_pPainter; }

 private:
  QPainter* m_pPainter;
};

// ---- commands ----

class CCmdUI {
 public:
  explicit CCmdUI(int id) : m_nID(id) {}
  void Enable(BOOL on = TRUE) { m_bEnabled = on != FALSE; }
  void SetCheck(int check = 1) { m_nCheck = check; }
  int m_nID;
  bool m_bEnabled = true;
  int m_nCheck = -1;  // -1: no check state
};

// Something that handles commands by id: answers TRUE when it did.
class CCmdTarget {
 public:
  virtual ~CCmdTarget() = default;
  virtual BOOL OnCmdMsg(int id) { return FALSE; }
  virtual BOOL OnUpdateCmdUI(CCmdUI& ui) { return FALSE; }
};

// ---- frame and view ----

class CScrollView;

struct CREATESTRUCT {
  int x = 0, y = 0, cx = 0, cy = 0;
  bool add_to_title = true;
};

class CFrameWnd : public QMainWindow, public CCmdTarget {
 public:
  CFrameWnd();
  ~CFrameWnd() override;

  virtual BOOL PreCreateWindow(CREATESTRUCT& cs) { return TRUE; }
  virtual int OnCreate() { return 0; }
  // The close request: the base lets the frame close.
  virtual void OnClose();

  // Creation with the view: PreCreateWindow, OnCreate, the view as central widget.
  BOOL LoadFrame(CScrollView* view, const std::string& title);
  CScrollView* GetActiveView() const { return m_pView; }

  // An action for a command id, routed view first, then the frame; made once per id.
  QAction* CommandAction(int id);
  QAction* FindAction(int id) const;
  void SendCommand(int id);
  // Runs the update handlers of every command action.
  void UpdateCommandUI();
  // Queues a close, as posting WM_CLOSE does.
  void PostClose();
  // True once the close handler let the frame close.
  bool closing() const { return m_bClosing; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  CScrollView* m_pView = nullptr;
  std::map<int, QAction*> m_actions;
  bool m_bClosing = false;
};

class CScrollView : public QAbstractScrollArea, public CView, public CCmdTarget {
 public:
  CScrollView();
  virtual void OnInitialUpdate();
  void OnUpdate(CView* sender, long hint) override;
  virtual void OnDraw(CDC* dc) {}
  // Erases the clip box; TRUE when it did.
  virtual BOOL OnEraseBkgnd(CDC* dc) { return FALSE; }
  virtual void OnDropFiles(const std::string& path) {}

  void SetScrollSizes(int cx, int cy);
  CRect GetClientRect() const;
  // The client area the scroll bars would leave if the content fitted: what a fit may fill.
  CRect GetClientRectWithoutBars() const;
  CFrameWnd* GetParentFrame() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  void UpdateBars();
  int m_cx = 0, m_cy = 0;
};

// ---- dialogs ----

class CDialog : public QDialog {
 public:
  explicit CDialog(QWidget* parent = nullptr);
  // Shows the dialog modally: IDOK or IDCANCEL.
  virtual int DoModal();
  virtual BOOL OnInitDialog();
  // Moves data between the controls and the members; FALSE when a check refused the value.
  virtual BOOL DoDataExchange(bool save) { return TRUE; }
  BOOL UpdateData(BOOL save = TRUE) { return DoDataExchange(save != FALSE); }
  virtual void OnOK();
  virtual void OnCancel() { reject(); }
  // The control with the id; null without one.
  QWidget* GetDlgItem(int id) const;
  void SetDlgItemText(int id, const std::string& text);
  std::string GetDlgItemText(int id) const;

  // Tests answer the range-check message through the message-box sink.
  static std::string RangeMessage(unsigned low, unsigned high);
  // The message of a value that is not a whole number.
  static std::string NumberMessage();

 protected:
  // Registers a control under its id.
  template <class W>
  W* Control(int id, W* w) {
    w->setObjectName(QString::number(id));
    return w;
  }
  bool DDX_Text(bool save, int id, std::string& value);
  bool DDX_Text(bool save, int id, unsigned& value);
  // Refuses with the range message and focuses the control.
  bool DDV_MinMaxUInt(bool save, int id, unsigned value, unsigned low, unsigned high);
  bool DDV_MaxChars(bool save, int id, const std::string& value, int count);
};

// ---- application ----

class CCommandLineInfo {
 public:
  std::string m_strFileName;  // argv[1] taken verbatim: an absolute path is not a flag
  int m_nArguments = 0;
};

class CQuillonDoc;

class CSingleDocTemplate {
 public:
  using DocumentMaker = std::function<CDocument*()>;
  using FrameMaker = std::function<CFrameWnd*()>;
  using ViewMaker = std::function<CScrollView*()>;
  CSingleDocTemplate(int resource, DocumentMaker doc, FrameMaker frame, ViewMaker view);
  ~CSingleDocTemplate();
  // The document string: its first part is the window title.
  void SetDocString(const std::string& text) { m_strTitle = text.substr(0, text.find('\n')); }

  // Opens the file in the one document, making the frame and view the first time; null when
  // the document refuses the file.
  CDocument* OpenDocumentFile(const std::string& path);
  CDocument* GetDocument() const { return m_pDocument.get(); }
  CFrameWnd* GetFrame() const { return m_pFrame; }
  const std::string& GetTitle() const { return m_strTitle; }
  // Frees the frame and then the document.
  void CloseAll();

 private:
  std::string m_strTitle;
  DocumentMaker m_makeDoc;
  FrameMaker m_makeFrame;
  ViewMaker m_makeView;
  std::unique_ptr<CDocument> m_pDocument;
  CFrameWnd* m_pFrame = nullptr;
};

class CWinApp {
 public:
  CWinApp(int& argc, char** argv);
  virtual ~CWinApp();
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  virtual BOOL InitInstance() { return TRUE; }
  virtual int ExitInstance();
  virtual CDocument* OpenDocumentFile(const std::string& path);

  void AddDocTemplate(CSingleDocTemplate* doc_template);
  void ParseCommandLine(CCommandLineInfo& info) const;
  BOOL ProcessShellCommand(const CCommandLineInfo& info);
  void LoadStdProfileSettings(int recent_files) { m_nRecentFiles = recent_files; }
  // Runs the event loop until the main window closes.
  int Run();
  // SIGTERM, SIGHUP or SIGINT arrived (through the event loop): open dialogs are cancelled and the
  // main window closes as the close command closes it, so the document removes its files.
  virtual void OnTerminationSignal();

  int argc() const { return m_argc; }
  char** argv() const { return m_argv; }
  CFrameWnd* m_pMainWnd = nullptr;
  int m_nCmdShow = 5;  // 3 maximised, else normal
  CSingleDocTemplate* GetDocTemplate() const { return m_pTemplate.get(); }

 protected:
  int m_argc;
  char** m_argv;
  std::unique_ptr<QApplication> m_pApp;  // null when a QApplication already exists (tests)
  std::unique_ptr<CSingleDocTemplate> m_pTemplate;
  int m_nRecentFiles = 0;

 private:
  class TerminationSignals;
  std::unique_ptr<TerminationSignals> m_pSignals;
};

CWinApp* AfxGetApp();
