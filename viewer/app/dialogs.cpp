/*
 * Builds the viewer's dialogs in code and moves their values between controls and members. Each
 * constructor creates its widgets and registers them under numeric ids through Control;
 * DoDataExchange and OnInitDialog later reach them by the same ids, so an id must be changed in
 * both places. When save is true, DoDataExchange takes the values from the controls and stops with
 * FALSE at the first one that fails; otherwise it fills the controls from the members. Callers
 * therefore set the members before the dialog is filled and read them after it is accepted.
 */
#include "viewer/app/dialogs.h"

#include <QButtonGroup>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "tav/formats/image_info.h"
#include "viewer/app/quillon_view.h"
#include "viewer/core/quillon_doc.h"
#include "viewer/core/resource.h"

namespace {

// The captions hold Chinese and Japanese text, which has to be decoded explicitly as UTF-8.
QString u(const char* text) { return QString::fromUtf8(text); }

// OK and Cancel with their ids.
void add_buttons(CDialog* dialog, QBoxLayout* layout, bool cancel, QPushButton** ok_out = nullptr,
                 const char* cancel_text = "取消") {
  auto* row = new QHBoxLayout;
  row->addStretch();
  auto* ok = new QPushButton(u("确定"), dialog);
  // The object names "1" and "2" are the values of the Windows ids IDOK and IDCANCEL.
  ok->setObjectName("1");
  ok->setDefault(true);
  // The dialog is also the connection's context object, so the lambda cannot run after the dialog
  // is gone.
  QObject::connect(ok, &QPushButton::clicked, dialog, [dialog]() { dialog->OnOK(); });
  row->addWidget(ok);
  if (cancel) {
    auto* c = new QPushButton(u(cancel_text), dialog);
    c->setObjectName("2");
    QObject::connect(c, &QPushButton::clicked, dialog, [dialog]() { dialog->OnCancel(); });
    row->addWidget(c);
  }
  layout->addLayout(row);
  if (ok_out) *ok_out = ok;
}

// Giving the edit the focus checks a radio button.
class FocusChecks : public QObject {
 public:
  // The parent owns the filter and deletes it. The radio button is only borrowed and must live as
  // long as the filter can receive events.
  FocusChecks(QObject* parent, QRadioButton* radio) : QObject(parent), radio_(radio) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::FocusIn) radio_->setChecked(true);
    // The event is passed on, so the edit still takes the focus as usual.
    return QObject::eventFilter(watched, event);
  }

 private:
  QRadioButton* radio_;
};

}  // namespace

// ---- image attributes ----

CInfoDialog::CInfoDialog(CQuillonView* view) : CDialog(view), m_pView(view) {
  setObjectName(QString::number(quillon::IDD_IMAGE_INFO));
  setWindowTitle(u("画像属性情報"));
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  layout->addLayout(grid);
  // The lambdas below capture row by reference, so each ++row moves all of them to the next grid
  // line. Column 0 holds the caption and 1 the value; lines with a pair put the slash in 3 and the
  // second value in 4, leaving 2 and 5 for units.
  int row = 0;
  auto label = [&](int id, const char* text) { grid->addWidget(Control(id, new QLabel(u(text), this)), row, 0); };
  // Value labels start empty; OnInitDialog fills them by id.
  auto value = [&](int id, int column) { grid->addWidget(Control(id, new QLabel(this)), row, column); };
  auto text = [&](int id, const char* t, int column) {
    grid->addWidget(Control(id, new QLabel(u(t), this)), row, column);
  };
  label(1003, "画像ファイル名：");
  value(1004, 1);
  ++row;
  label(1005, "フォーマット：");
  value(1006, 1);
  ++row;
  label(1007, "色空間：");
  value(1008, 1);
  ++row;
  label(1009, "チャネル数：");
  value(1014, 1);
  ++row;
  label(1013, "1チャネルあたりのビット数：");
  value(1015, 1);
  ++row;
  label(1010, "圧縮形式：");
  value(1016, 1);
  ++row;
  label(1011, "解像度（Ｘ／Ｙ）：");
  value(1017, 1);
  text(1019, "dpi", 2);
  text(1021, "/", 3);
  value(1018, 4);
  text(1020, "dpi", 5);
  ++row;
  label(1012, "画素数（X／Ｙ）：");
  value(1022, 1);
  text(1030, "/", 3);
  value(1023, 4);
  ++row;
  label(1026, "ページ番号／全体ページ数：");
  value(1027, 1);
  text(1028, "/", 3);
  value(1029, 4);
  ++row;
  grid->addWidget(new QLabel(u("その他情報："), this), row, 0);
  auto* info = Control(1067, new QPlainTextEdit(this));
  info->setReadOnly(true);
  // The box spans columns 1 to 5, the full width used by the paired values above.
  grid->addWidget(info, row, 1, 1, 5);
  add_buttons(this, layout, false);
}

BOOL CInfoDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  // Without a view or a document the dialog still opens, with its value labels left empty.
  if (!m_pView) return TRUE;
  CQuillonDoc* doc = m_pView->GetDocument();
  if (!doc) return TRUE;
  SetDlgItemText(1004, doc->GetPathName());
  const TavImageInfo* info = doc->GetTav().GetImageInfo();
  // Only the image fields depend on the info; the file name and page numbers are shown even when
  // there is none.
  if (info) {
    SetDlgItemText(1006, info->format_name());
    SetDlgItemText(1008, info->color_space_name());
    SetDlgItemText(1014, std::to_string(info->samples_per_pixel));
    SetDlgItemText(1015, std::to_string(info->bits_per_sample));
    SetDlgItemText(1016, info->encoding_name());
    // As the file gives them: 0 when it has none.
    SetDlgItemText(1017, std::to_string(info->x_resolution()));
    SetDlgItemText(1018, std::to_string(info->y_resolution()));
    SetDlgItemText(1022, std::to_string(info->width));
    SetDlgItemText(1023, std::to_string(info->height));
  }
  SetDlgItemText(1027, std::to_string(doc->GetPage()));
  SetDlgItemText(1029, std::to_string(doc->GetPageCount()));
  return TRUE;
}

// Only the free text goes through a member; the other values are written straight to their labels
// in OnInitDialog.
BOOL CInfoDialog::DoDataExchange(bool save) { return DDX_Text(save, 1067, m_strInfo); }

// ---- go to page ----

CMakeBmpDlg::CMakeBmpDlg(QWidget* parent) : CDialog(parent) {
  setObjectName(QString::number(quillon::IDD_GOTO_PAGE));
  setWindowTitle(u("指定页码"));
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  auto* page = Control(1080, new QLineEdit(this));
  // The label starts empty, as its text comes from m_strCaption in DoDataExchange.
  auto* caption = Control(1081, new QLabel(this));
  // The caption's "&P" is its mnemonic: Alt+P goes to the page number.
  caption->setBuddy(page);
  row->addWidget(page);
  row->addWidget(caption);
  layout->addLayout(row);
  // The edit has to exist although it is hidden, because DoDataExchange transfers m_strHidden
  // through id 1031.
  auto* hidden = Control(1031, new QLineEdit(this));
  hidden->hide();
  add_buttons(this, layout, true);
}

BOOL CMakeBmpDlg::DoDataExchange(bool save) {
  if (!DDX_Text(save, 1081, m_strCaption) || !DDV_MaxChars(save, 1081, m_strCaption, 32)) return FALSE;
  // m_nPages has to be set before the dialog is used: with 5, page 6 is refused, and with its
  // initial 1 only page 1 passes.
  if (!DDX_Text(save, 1080, m_nPage) || !DDV_MinMaxUInt(save, 1080, m_nPage, 1, m_nPages)) return FALSE;
  return DDX_Text(save, 1031, m_strHidden);
}

// ---- zoom ----

CViewDialog::CViewDialog(int maximum, QWidget* parent) : CDialog(parent), m_nMaximum(maximum) {
  setObjectName(QString::number(quillon::IDD_VIEW_ZOOM));
  setWindowTitle(u("设定显示比例"));
  auto* layout = new QVBoxLayout(this);
  auto* group = Control(1075, new QGroupBox(u("显示比例"), this));
  auto* radios = new QVBoxLayout(group);
  m_group = new QButtonGroup(this);
  const char* texts[6] = {"25%(&1)", "50%(&2)", "75%(&3)", "100%(&4)", "显示整个页面(&0)", "指定比例(&S)"};
  QRadioButton* specify = nullptr;
  // Each button has two numbers: its control id, 1069 to 1074, and its id in the group, 0 to 5,
  // which is what m_nChoice holds. The 100% button is control 1072 and choice 3.
  for (int i = 0; i < 6; ++i) {
    auto* r = Control(1069 + i, new QRadioButton(u(texts[i]), group));
    m_group->addButton(r, i);
    radios->addWidget(r);
    // After the loop this points to the last button, choice 5, the one that uses the typed
    // percentage. A new choice added behind it would break both the focus filter and the test for
    // 5 in DoDataExchange.
    specify = r;
  }
  layout->addWidget(group);
  auto* row = new QHBoxLayout;
  auto* label = Control(1001, new QLabel(u("比例(&P):"), this));
  auto* edit = Control(1000, new QLineEdit(this));
  label->setBuddy(edit);
  row->addWidget(label);
  // Moving into the edit by mouse or Tab selects choice 5, so a typed value is not passed over in
  // favour of a preset.
  edit->installEventFilter(new FocusChecks(edit, specify));
  row->addWidget(edit);
  row->addWidget(Control(1002, new QLabel(u("%"), this)));
  layout->addLayout(row);
  add_buttons(this, layout, true);
}

BOOL CViewDialog::DoDataExchange(bool save) {
  if (save) {
    // The choice is read before the number because the range test below depends on it.
    m_nChoice = m_group->checkedId();
  } else if (QAbstractButton* b = m_group->button(m_nChoice)) {
    b->setChecked(true);
  }
  if (!DDX_Text(save, 1000, m_nValue)) return FALSE;
  // The limit applies only to the typed percentage: with a maximum of 400, a leftover 900 does not
  // stop the user from picking 50%.
  if (m_nChoice == 5 && !DDV_MinMaxUInt(save, 1000, m_nValue, 1, static_cast<unsigned>(m_nMaximum))) return FALSE;
  return TRUE;
}

// ---- TIFF-FX Profile M export ----

CMakeTfxpmDlg::CMakeTfxpmDlg(QWidget* parent) : CDialog(parent) {
  setObjectName(QString::number(quillon::IDD_EXPORT));
  setWindowTitle(u("TIFF-FX Profile-M 生成???????"));
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(u("出力ファイル名："), this));
  row->addWidget(Control(1031, new QLineEdit(this)));
  layout->addLayout(row);
  // One titled group of radio buttons with consecutive ids.
  const auto radios = [this](QWidget* owner, QBoxLayout* into, const char* title, int first_id,
                             std::initializer_list<const char*> labels, QButtonGroup*& group) {
    // Builds one exclusive group and stores it through the reference, which is how m_groups gets
    // filled. Control ids count from first_id and group ids from 0: with first_id 1051, the JPEG
    // button is control 1052 and choice 1.
    auto* box = new QGroupBox(u(title), owner);
    auto* column = new QVBoxLayout(box);
    group = new QButtonGroup(this);
    int i = 0;
    for (const char* label : labels) {
      auto* r = Control(first_id + i, new QRadioButton(u(label), box));
      group->addButton(r, i++);
      column->addWidget(r);
    }
    into->addWidget(box);
  };
  // Foreground and background share this frame and differ only in their ids and in the group slots
  // they fill.
  const auto layer_frame = [&](const char* title, int reduction_id, int coding_id, int sampling_id, int quality_id,
                               QButtonGroup*& reduction, QButtonGroup*& coding, QButtonGroup*& sampling) {
    auto* frame = new QGroupBox(u(title), this);
    auto* inner = new QHBoxLayout(frame);
    radios(frame, inner, "縮拡", reduction_id, {"なし", "1/2", "1/3", "1/4"}, reduction);
    radios(frame, inner, "圧縮", coding_id, {"なし", "JPEG", "JBIG(T.43)"}, coding);
    radios(frame, inner, "JPEG SubSampling", sampling_id,
           {"444（間引きなし）", "422（横1/2）", "420（縦横1/2）", "411（横1/4）"}, sampling);
    auto* q = new QVBoxLayout;
    q->addWidget(new QLabel(u("JPEG Quality (1-100)："), frame));
    q->addWidget(Control(quality_id, new QLineEdit(frame)));
    q->addStretch();
    inner->addLayout(q);
    layout->addWidget(frame);
  };
  // The slots must match the order of choices in DoDataExchange: 0 and 1 reduction, 4 and 5
  // coding, 6 and 7 sampling, foreground first. The id runs lie close together, foreground
  // reduction at 1032 to 1035 and background from 1036, so a fifth reduction would collide.
  layer_frame("FGパラメータ", 1032, 1051, 1057, 1065, m_groups[0], m_groups[4], m_groups[6]);
  layer_frame("BGパラメータ", 1036, 1054, 1061, 1066, m_groups[1], m_groups[5], m_groups[7]);
  auto* lower = new QHBoxLayout;
  // Document type and mask coding fill the remaining slots, 2 and 3.
  radios(this, lower, "原稿タイプ", 1040, {"色文字", "文字写真（高速）", "文字写真（高画質）"}, m_groups[2]);
  radios(this, lower, "Mask圧縮", 1043, {"なし", "MH", "MR", "MMR", "JBIG(T.85)"}, m_groups[3]);
  layout->addLayout(lower);
  add_buttons(this, layout, true, nullptr, "?????");
}

BOOL CMakeTfxpmDlg::DoDataExchange(bool save) {
  // Entry i belongs to m_groups[i]; changing one order without the other would swap settings
  // silently.
  int* choices[8] = {&m_nFgReduction, &m_nBgReduction, &m_nDocType,    &m_nMask,
                     &m_nFgCoding,    &m_nBgCoding,    &m_nFgSampling, &m_nBgSampling};
  for (int i = 0; i < 8; ++i) {
    // A group without a selection is saved as -1. On the way back no button has the id -1, so
    // nothing gets checked.
    if (save) {
      *choices[i] = m_groups[i]->checkedId();
    } else if (QAbstractButton* b = m_groups[i]->button(*choices[i])) {
      b->setChecked(true);
    }
  }
  if (!DDX_Text(save, 1031, m_strOutput) || !DDV_MaxChars(save, 1031, m_strOutput, 256)) return FALSE;
  // The quality members start at 0, outside 1 to 100, so a usable value has to be set or typed
  // before the dialog can be accepted.
  if (!DDX_Text(save, 1065, m_nFgQuality) || !DDV_MinMaxUInt(save, 1065, m_nFgQuality, 1, 100)) return FALSE;
  if (!DDX_Text(save, 1066, m_nBgQuality) || !DDV_MinMaxUInt(save, 1066, m_nBgQuality, 1, 100)) return FALSE;
  return TRUE;
}
