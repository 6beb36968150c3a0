// The image attributes (131), go-to-page (133) and zoom (130) dialogs, their controls found by id.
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
