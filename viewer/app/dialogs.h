// The image attributes (131), go-to-page (133), zoom (130) and TIFF-FX Profile M export (132)
// dialogs, their controls found by id.
#pragma once

#include <string>

#include "viewer/platform/ui/afxwin.h"

class CQuillonView;
class QButtonGroup;

class CInfoDialog : public CDialog {
 public:
  explicit CInfoDialog(CQuillonView* view);
  BOOL OnInitDialog() override;
  BOOL DoDataExchange(bool save) override;

  std::string m_strInfo;
  CQuillonView* m_pView;
};

class CMakeBmpDlg : public CDialog {
 public:
  explicit CMakeBmpDlg(QWidget* parent);
  BOOL DoDataExchange(bool save) override;

  unsigned m_nPage = 1;
  unsigned m_nPages = 1;
  std::string m_strCaption;
  std::string m_strHidden;  // the hidden edit; nothing reads it
};

class CViewDialog : public CDialog {
 public:
  CViewDialog(int maximum, QWidget* parent);
  BOOL DoDataExchange(bool save) override;

  unsigned m_nValue = 100;
  int m_nChoice = 4;
  int m_nMaximum;

 private:
  QButtonGroup* m_group = nullptr;
};

class CMakeTfxpmDlg : public CDialog {
 public:
  explicit CMakeTfxpmDlg(QWidget* parent);
  BOOL DoDataExchange(bool save) override;

  std::string m_strOutput;
  // Radio choices, -1 when none is selected.
  int m_nFgReduction = -1;
  int m_nBgReduction = -1;
  int m_nDocType = -1;
  int m_nMask = -1;
  int m_nFgCoding = -1;
  int m_nBgCoding = -1;
  int m_nFgSampling = -1;
  int m_nBgSampling = -1;
  unsigned m_nFgQuality = 0;
  unsigned m_nBgQuality = 0;

 private:
  // The radio groups in the order of the members above.
  QButtonGroup* m_groups[8] = {};
};
