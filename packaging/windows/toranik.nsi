; The Windows installer: the program folder of scripts/windows/build.sh into Program Files, a
; Start-menu entry, "Open with" for PDF files and an uninstaller that takes all of it away again.
; makensis -DVERSION=1.0.0 -DDIST=<program folder> -DOUTFILE=<installer> toranik.nsi
; A 64-bit installer for a 64-bit program: it sees the 64-bit Program Files and registry as they are,
; and runs where only 64-bit Windows programs can (wine64 without its 32-bit half).
Target amd64-unicode
!include "MUI2.nsh"
!include "x64.nsh"

Name "Toranik ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Toranik"
InstallDirRegKey HKLM "Software\Toranik" "InstallDir"
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Toranik"
!define PROGID "Toranik.PDF"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Farsi"
!insertmacro MUI_LANGUAGE "English"

Function .onInit
  SetRegView 64
FunctionEnd
Function un.onInit
  SetRegView 64
FunctionEnd

Section "Toranik"
  SetOutPath "$INSTDIR"
  File /r "${DIST}\*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "Software\Toranik" "InstallDir" "$INSTDIR"

  CreateShortcut "$SMPROGRAMS\Toranik.lnk" "$INSTDIR\toranik.exe"

  ; "Open with" for PDF files, without taking over their default program.
  WriteRegStr HKLM "Software\Classes\${PROGID}" "" "PDF (Toranik)"
  WriteRegStr HKLM "Software\Classes\${PROGID}\DefaultIcon" "" "$INSTDIR\toranik.exe,0"
  WriteRegStr HKLM "Software\Classes\${PROGID}\shell\open\command" "" '"$INSTDIR\toranik.exe" "%1"'
  WriteRegStr HKLM "Software\Classes\.pdf\OpenWithProgids" "${PROGID}" ""
  WriteRegStr HKLM "Software\Classes\Applications\toranik.exe" "FriendlyAppName" "Toranik"
  WriteRegStr HKLM "Software\Classes\Applications\toranik.exe\SupportedTypes" ".pdf" ""
  WriteRegStr HKLM "Software\Classes\Applications\toranik.exe\shell\open\command" "" '"$INSTDIR\toranik.exe" "%1"'

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Toranik"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Toranik"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\toranik.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  Delete "$SMPROGRAMS\Toranik.lnk"
  DeleteRegValue HKLM "Software\Classes\.pdf\OpenWithProgids" "${PROGID}"
  DeleteRegKey /ifempty HKLM "Software\Classes\.pdf\OpenWithProgids"
  DeleteRegKey HKLM "Software\Classes\${PROGID}"
  DeleteRegKey HKLM "Software\Classes\Applications\toranik.exe"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegKey HKLM "Software\Toranik"
  ; Only what the installer put there: a job folder a user chose inside it is not ours to delete.
  RMDir /r "$INSTDIR\tesseract"
  RMDir /r "$INSTDIR\platforms"
  RMDir /r "$INSTDIR\styles"
  RMDir /r "$INSTDIR\translations"
  Delete "$INSTDIR\*.exe"
  Delete "$INSTDIR\*.dll"
  Delete "$INSTDIR\qt.conf"
  RMDir "$INSTDIR"
SectionEnd
