/*
 * Carries a document viewer's window layer on Qt widgets, from process start to clean shutdown.
 * The application object holds a template that builds document, frame and view on the first open
 * and reuses them later. Commands run from a frame action to the view, then to the frame if the
 * view declines, and afterwards the actions' enabled and checked states are recomputed.
 * Termination signals cross a pipe into the event loop and end in the same queued close. Teardown
 * order matters throughout: signal handlers go before the objects they reach, and the frame goes
 * before the document.
 */
#include "viewer/platform/ui/afxwin.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <cstring>

#include "viewer/platform/kernel/termination.h"

// ---- message boxes and the wait cursor ----

namespace {

MessageBoxSink& message_sink() {
  static MessageBoxSink sink;
  return sink;
}

CWinApp*& the_app() {
  static CWinApp* app = nullptr;
  return app;
}

}  // namespace

// The old sink is handed back so that a caller can put it back when done.
MessageBoxSink SetMessageBoxSink(MessageBoxSink sink) {
  MessageBoxSink old = std::move(message_sink());
  message_sink() = std::move(sink);
  return old;
}

// An installed sink takes the text before a widget is touched, so this path neither blocks nor
// opens a window. Both paths answer 1.
int AfxMessageBox(const std::string& text) {
  if (message_sink()) {
    message_sink()(text);
    return 1;
  }
  QWidget* parent = the_app() ? the_app()->m_pMainWnd : nullptr;
  const QString title = parent ? parent->windowTitle() : QGuiApplication::applicationDisplayName();
  QMessageBox::information(parent, title, QString::fromStdString(text));
  return 1;
}

// Qt keeps override cursors on a stack, so nested objects work: each destructor pops the entry its
// constructor pushed.
CWaitCursor::CWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
CWaitCursor::~CWaitCursor() { QApplication::restoreOverrideCursor(); }

// ---- painting ----

int CDC::StretchDIBits(int x, int y, const BITMAPINFOHEADER& info, const std::uint8_t* bits) {
  // A zero or negative height, which is how a top-down bitmap is marked, draws nothing and returns
  // 0.
  if (!bits || info.biBitCount != 24 || info.biWidth <= 0 || info.biHeight <= 0) return 0;
  const int w = info.biWidth, h = info.biHeight;
  // Source rows are padded to a multiple of 4 bytes. For w = 5: (120 + 31) / 32 = 4 words, so 16
  // bytes per row, of which 15 are pixels.
  const std::size_t stride = ((static_cast<std::size_t>(w) * 24 + 31) / 32) * 4;
  QImage image(w, h, QImage::Format_BGR888);
  if (image.isNull()) return 0;
  // Rows are copied singly because the source is bottom-up and QImage has its own row layout. With
  // h = 3, image row 0 comes from source row 2.
  for (int row = 0; row < h; ++row)
    std::memcpy(image.scanLine(row), bits + static_cast<std::size_t>(h - 1 - row) * stride,
                static_cast<std::size_t>(w) * 3);
  m_pPainter->drawImage(x, y, image);
  return h;
}

// Red sits in the low byte, as RGB() packs it: RGB(255, 0, 0) is 0x0000FF. The right and bottom
// edges are exclusive.
void CDC::FillSolidRect(const CRect& r, unsigned c) {
  m_pPainter->fillRect(QRect(r.left, r.top, r.Width(), r.Height()),
                       QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
}

CRect CDC::GetClipBox() const {
  // The clip comes back in the painter's logical coordinates, so after the scroll translation in
  // paintEvent it is in content coordinates. Fractions round outwards.
  const QRect r = m_pPainter->clipBoundingRect().toAlignedRect();
  if (r.isEmpty() && m_pPainter->device()) return {0, 0, m_pPainter->device()->width(), m_pPainter->device()->height()};
  // QRect::right() and bottom() name the last pixel inside, while CRect edges are exclusive: left
  // 10 and width 5 give right() 14, hence 15.
  return {r.left(), r.top(), r.right() + 1, r.bottom() + 1};
}

// ---- frame ----

CFrameWnd::CFrameWnd() = default;
CFrameWnd::~CFrameWnd() = default;

BOOL CFrameWnd::LoadFrame(CScrollView* view, const std::string& title) {
  CREATESTRUCT cs;
  cs.x = 80;
  cs.y = 80;
  cs.cx = 768;
  cs.cy = 768;
  // An override may change the geometry in cs or refuse the window, so it runs before cs is used.
  if (!PreCreateWindow(cs)) return FALSE;
  setGeometry(cs.x, cs.y, cs.cx, cs.cy);
  setWindowTitle(QString::fromStdString(title));
  m_pView = view;
  // The frame now owns the view and deletes it with itself. Both steps precede OnCreate, so an
  // override can already use GetActiveView(). A nonzero OnCreate means failure.
  setCentralWidget(view);
  return OnCreate() == 0;
}

QAction* CFrameWnd::FindAction(int id) const {
  const auto it = m_actions.find(id);
  return it == m_actions.end() ? nullptr : it->second;
}

QAction* CFrameWnd::CommandAction(int id) {
  if (QAction* a = FindAction(id)) return a;
  auto* a = new QAction(this);
  a->setData(id);
  a->setObjectName(QString::number(id));
  connect(a, &QAction::triggered, this, [this, id]() { SendCommand(id); });
  addAction(a);  // shortcuts work without a menu
  m_actions[id] = a;
  return a;
}

// The frame sees the command only if the view answers FALSE. The states are refreshed even when
// neither handled it.
void CFrameWnd::SendCommand(int id) {
  if (!(m_pView && m_pView->OnCmdMsg(id))) OnCmdMsg(id);
  UpdateCommandUI();
}

void CFrameWnd::UpdateCommandUI() {
  for (const auto& [id, action] : m_actions) {
    // A fresh CCmdUI starts enabled, so a handler that answers TRUE without calling Enable leaves
    // the action usable.
    CCmdUI ui(id);
    if (!((m_pView && m_pView->OnUpdateCmdUI(ui)) || OnUpdateCmdUI(ui))) ui.Enable(FALSE);  // no handler
    action->setEnabled(ui.m_bEnabled);
    // At -1 the action's check state is left alone; 0 makes it checkable and unchecked, 1 checked.
    // setChecked does not emit triggered, so this cannot send the command again.
    if (ui.m_nCheck >= 0) {
      action->setCheckable(true);
      action->setChecked(ui.m_nCheck == 1);
    }
  }
}

void CFrameWnd::PostClose() {
  // The zero timer fires from the event loop, after the current handler has returned. With the
  // frame as context object, the call is dropped if the frame is destroyed first.
  QTimer::singleShot(0, this, [this]() { close(); });
}

void CFrameWnd::OnClose() { m_bClosing = true; }

void CFrameWnd::closeEvent(QCloseEvent* event) {
  // The handler decides: the base close lets the window go.
  m_bClosing = false;
  // An override that does not call the base leaves the flag false and so keeps the window open.
  // Clearing it beforehand stops an earlier accepted close from answering for this one.
  OnClose();
  if (m_bClosing) {
    event->accept();
  } else {
    event->ignore();
  }
}

// ---- view ----

CScrollView::CScrollView() {
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
}

void CScrollView::OnInitialUpdate() { OnUpdate(nullptr, 0); }

void CScrollView::OnUpdate(CView*, long) { viewport()->update(); }

void CScrollView::SetScrollSizes(int cx, int cy) {
  m_cx = cx;
  m_cy = cy;
  UpdateBars();
  viewport()->update();
}

// The range is the part that does not fit: content 1000 wide in a 768 viewport scrolls 0 to 232.
// Content that fits gives 0 to 0. It must run again whenever content or viewport size changes.
void CScrollView::UpdateBars() {
  const QSize v = viewport()->size();
  horizontalScrollBar()->setRange(0, std::max(0, m_cx - v.width()));
  horizontalScrollBar()->setPageStep(v.width());
  verticalScrollBar()->setRange(0, std::max(0, m_cy - v.height()));
  verticalScrollBar()->setPageStep(v.height());
}

CRect CScrollView::GetClientRect() const {
  const QSize v = viewport()->size();
  return {0, 0, v.width(), v.height()};
}

CRect CScrollView::GetClientRectWithoutBars() const {
  const QSize v = maximumViewportSize();
  return {0, 0, v.width(), v.height()};
}

// Null while the view is not inside a CFrameWnd.
CFrameWnd* CScrollView::GetParentFrame() const { return dynamic_cast<CFrameWnd*>(window()); }

void CScrollView::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  painter.setClipRect(event->rect());
  CDC dc(&painter);
  // Erasing happens before the translation, in viewport coordinates; OnDraw then works in content
  // coordinates. Scrolled down by 100, content row 100 lands on viewport row 0.
  OnEraseBkgnd(&dc);
  painter.translate(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
  OnDraw(&dc);
}

void CScrollView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateBars();
}

void CScrollView::scrollContentsBy(int, int) { viewport()->update(); }

void CScrollView::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CScrollView::dropEvent(QDropEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  // Entering accepts any URL, so the local-file test is made here. Of several dropped files the
  // first is opened.
  if (urls.isEmpty() || !urls.front().isLocalFile()) return;
  event->acceptProposedAction();
  OnDropFiles(urls.front().toLocalFile().toStdString());
}

// ---- dialogs ----

CDialog::CDialog(QWidget* parent) : QDialog(parent) {}

int CDialog::DoModal() {
  // A failed initialisation answers 2, the same as cancelling, without showing the dialog.
  if (!OnInitDialog()) return 2;
  return exec() == QDialog::Accepted ? 1 : 2;
}

BOOL CDialog::OnInitDialog() { return UpdateData(FALSE); }

void CDialog::OnOK() {
  // A refused exchange leaves the dialog open for correction.
  if (UpdateData(TRUE)) accept();
}

QWidget* CDialog::GetDlgItem(int id) const { return findChild<QWidget*>(QString::number(id)); }

void CDialog::SetDlgItemText(int id, const std::string& text) {
  QWidget* w = GetDlgItem(id);
  const QString t = QString::fromStdString(text);
  // qobject_cast of null is null, so an unknown id falls through all branches and changes nothing.
  if (auto* e = qobject_cast<QLineEdit*>(w))
    e->setText(t);
  else if (auto* p = qobject_cast<QPlainTextEdit*>(w))
    p->setPlainText(t);
  else if (auto* l = qobject_cast<QLabel*>(w))
    l->setText(t);
}

std::string CDialog::GetDlgItemText(int id) const {
  QWidget* w = GetDlgItem(id);
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text().toStdString();
  if (auto* p = qobject_cast<QPlainTextEdit*>(w)) return p->toPlainText().toStdString();
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text().toStdString();
  return {};
}

// The framework's own messages, in the language of the interface and in the words of its range
// message (string 59149).
std::string CDialog::RangeMessage(unsigned low, unsigned high) {
  return "请填入一个在" + std::to_string(low) + "和" + std::to_string(high) + "之间的整数。";
}

std::string CDialog::NumberMessage() { return "请填入一个整数。"; }

bool CDialog::DDX_Text(bool save, int id, std::string& value) {
  if (save) {
    value = GetDlgItemText(id);
  } else {
    SetDlgItemText(id, value);
  }
  return true;
}

bool CDialog::DDX_Text(bool save, int id, unsigned& value) {
  if (!save) {
    SetDlgItemText(id, std::to_string(value));
    return true;
  }
  const std::string text = GetDlgItemText(id);
  // Nine digits at most keep the result within 999999999, which fits a 32-bit unsigned. Length
  // counts leading zeros, so "0000000012" is refused, as are signs and spaces.
  bool ok = !text.empty() && text.size() <= 9;
  unsigned v = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      ok = false;
    else
      v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (!ok) {
    AfxMessageBox(NumberMessage());
    if (QWidget* w = GetDlgItem(id)) w->setFocus();
    return false;
  }
  // Written only after the whole text passed, so a refusal leaves the caller's value as it was.
  value = v;
  return true;
}

// Both bounds are allowed, and loading is not checked. A refusal does not restore the member that
// the value came from.
bool CDialog::DDV_MinMaxUInt(bool save, int id, unsigned value, unsigned low, unsigned high) {
  if (!save || (value >= low && value <= high)) return true;
  AfxMessageBox(RangeMessage(low, high));
  if (QWidget* w = GetDlgItem(id)) w->setFocus();
  return false;
}

bool CDialog::DDV_MaxChars(bool save, int id, const std::string& value, int count) {
  if (!save) {
    if (auto* e = qobject_cast<QLineEdit*>(GetDlgItem(id))) e->setMaxLength(count);
    return true;
  }
  return static_cast<int>(value.size()) <= count;
}

// ---- application ----

CSingleDocTemplate::CSingleDocTemplate(int, DocumentMaker doc, FrameMaker frame, ViewMaker view)
    : m_makeDoc(std::move(doc)), m_makeFrame(std::move(frame)), m_makeView(std::move(view)) {}

CSingleDocTemplate::~CSingleDocTemplate() { CloseAll(); }

void CSingleDocTemplate::CloseAll() {
  if (m_pFrame) {
    // The frame owns the view, so the document must drop its pointer before the frame is deleted.
    // Nulling both members makes a second call harmless.
    if (CScrollView* v = m_pFrame->GetActiveView()) {
      if (m_pDocument) m_pDocument->RemoveView(v);
    }
    delete m_pFrame;
    m_pFrame = nullptr;
  }
  m_pDocument.reset();
}

CDocument* CSingleDocTemplate::OpenDocumentFile(const std::string& path) {
  const bool first = !m_pDocument;
  if (first) {
    m_pDocument.reset(m_makeDoc());
    m_pFrame = m_makeFrame();
    CScrollView* view = m_makeView();
    m_pDocument->AddView(view);
    if (!m_pFrame->LoadFrame(view, m_strTitle)) {
      CloseAll();
      return nullptr;
    }
  }
  // A refused first open tears down the new frame and document; a refused later one keeps the
  // existing window.
  if (!m_pDocument->OnOpenDocument(path)) {
    if (first) CloseAll();
    return nullptr;
  }
  if (CScrollView* v = m_pFrame->GetActiveView()) v->OnInitialUpdate();
  m_pFrame->UpdateCommandUI();
  return m_pDocument.get();
}

// The ending signals through a pipe into the event loop: the handler only raises the request
// and writes a byte (all it may do), the loop reads it and ends the program the normal way; work
// that runs before the loop (the conversion on opening) sees the request and stops. Every signal
// is handled so, a second one too: the default action would leave the temporary files behind.
class CWinApp::TerminationSignals {
 public:
  explicit TerminationSignals(CWinApp* app) {
    // Drops a request left from an earlier application object, which would otherwise stop new work
    // at once.
    quillon::ClearTerminationRequest();
    // Non-blocking matters at both ends: the handler cannot hang on a full pipe, and the draining
    // loop ends once the pipe is empty. If creation fails, the signals keep their previous
    // handling.
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
      pipe_[0] = pipe_[1] = -1;
      return;
    }
    // Published before the handlers are installed, so the first signal already finds the
    // descriptor.
    write_end() = pipe_[1];
    notifier_ = std::make_unique<QSocketNotifier>(pipe_[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this, app]() {
      char bytes[16];
      // Draining everything turns several queued signals into one call below.
      while (::read(pipe_[0], bytes, sizeof bytes) > 0) {
      }
      app->OnTerminationSignal();
    });
    struct sigaction action {};
    action.sa_handler = &TerminationSignals::handle;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], &action, &previous_[i]);
  }
  ~TerminationSignals() {
    if (pipe_[0] < 0) return;
    // Handlers are restored first, so none can write to a closed descriptor; the notifier goes
    // before the descriptor it watches.
    for (std::size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], &previous_[i], nullptr);
    write_end() = -1;
    notifier_.reset();
    ::close(pipe_[0]);
    ::close(pipe_[1]);
  }
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

 private:
  static constexpr std::array<int, 3> kSignals = {SIGTERM, SIGHUP, SIGINT};
  // Static because a signal handler receives no object pointer. It is process-wide, so it serves
  // one instance at a time.
  static int& write_end() {
    static int fd = -1;
    return fd;
  }
  static void handle(int) {
    // write may change errno, and the interrupted code may be about to read it.
    const int saved = errno;
    quillon::RequestTermination();
    const char byte = 1;
    // A full pipe already holds a byte that ends the program.
    if (write_end() >= 0 && ::write(write_end(), &byte, 1) < 0) errno = saved;
    errno = saved;
  }

  int pipe_[2] = {-1, -1};
  std::unique_ptr<QSocketNotifier> notifier_;
  // Parallel to kSignals by index; its size must grow with that list.
  struct sigaction previous_[3]{};
};

CWinApp::CWinApp(int& argc, char** argv) : m_argc(argc), m_argv(argv) {
  if (!QApplication::instance()) m_pApp = std::make_unique<QApplication>(argc, argv);
  the_app() = this;
  // Comes after the QApplication, since the socket notifier depends on Qt's event handling.
  m_pSignals = std::make_unique<TerminationSignals>(this);
}

CWinApp::~CWinApp() {
  // The signal callback uses this object, so it goes first. The template's widgets go next, while
  // m_pApp, destroyed after this body, still exists.
  m_pSignals.reset();
  m_pTemplate.reset();
  if (the_app() == this) the_app() = nullptr;
}

void CWinApp::OnTerminationSignal() {
  // A modal dialog or message box runs a loop of its own: it is cancelled first, so that the
  // close below is not waiting behind it.
  for (int i = 0; i < 16; ++i) {
    // Each pass closes the currently active modal widget, which uncovers the next. The limit of 16
    // ends the loop if one refuses to close.
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) break;
    if (auto* dialog = qobject_cast<QDialog*>(modal)) {
      dialog->reject();
    } else {
      modal->close();
    }
  }
  if (m_pMainWnd) {
    // Queued rather than direct, so the cancelled dialogs' nested loops can return first. OnClose
    // still has its say.
    m_pMainWnd->PostClose();
  } else {
    QCoreApplication::quit();
  }
}

CWinApp* AfxGetApp() { return the_app(); }

int CWinApp::ExitInstance() {
  // The document goes before the process answers, so its temporary files go with it.
  if (m_pTemplate) m_pTemplate->CloseAll();
  // CloseAll has deleted the frame this pointed to.
  m_pMainWnd = nullptr;
  return 0;
}

// Takes ownership; replacing an earlier template closes its frame and document.
void CWinApp::AddDocTemplate(CSingleDocTemplate* doc_template) { m_pTemplate.reset(doc_template); }

void CWinApp::ParseCommandLine(CCommandLineInfo& info) const {
  // Includes the program name, so one file argument gives 2.
  info.m_nArguments = m_argc;
  if (m_argc > 1 && m_argv[1]) info.m_strFileName = m_argv[1];
}

CDocument* CWinApp::OpenDocumentFile(const std::string& path) {
  if (!m_pTemplate) return nullptr;
  CDocument* doc = m_pTemplate->OpenDocumentFile(path);
  // Read back after failure too: a refused first open has deleted the frame, and GetFrame() then
  // gives null.
  m_pMainWnd = m_pTemplate->GetFrame();
  return doc;
}

BOOL CWinApp::ProcessShellCommand(const CCommandLineInfo& info) {
  if (info.m_strFileName.empty()) return FALSE;
  return OpenDocumentFile(info.m_strFileName) != nullptr;
}

int CWinApp::Run() {
  // Without a frame no window close could end the loop, so it is not entered.
  if (!m_pMainWnd) return 0;
  QApplication::setQuitOnLastWindowClosed(true);
  return QApplication::exec();
}
