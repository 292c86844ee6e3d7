; The Windows installer: per user, without administrator rights, into
; %LOCALAPPDATA%\Programs\Zantro, with a Start-menu shortcut and an entry under the user's
; Apps & features. /S installs and uninstalls silently. tools/windows.sh passes, with -D:
;   VERSION    the program's version
;   STAGE      the portable folder, installed as it is
;   OUTFILE    the installer to write
;   ICON       the program's icon file
;   FILES      include files written by tools/windows.sh from the folder: FILES puts each of
;              its files in place, FILES.un takes each away again, and then its folders
;   SIGN       (only when signing) the command that signs a program in place, given its path

; A 64-bit installer for a 64-bit program: Wine without its 32-bit half runs it too.
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

; The uninstaller is signed before it goes into the installer, and the installer once it is made;
; a signing that fails stops the build.
!ifdef SIGN
!uninstfinalize '${SIGN} "%1"' = 0
!finalize '${SIGN} "%1"' = 0
!endif

!include "MUI2.nsh"
!include "FileFunc.nsh"

Name "Zantro"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Zantro"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Zantro"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "Zantro"
VIAddVersionKey /LANG=0 "FileDescription" "Zantro Setup"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "Copyright (c) 2026 The Zantro developers"

; Not the version of the tool that made it, which means nothing to a user.
BrandingText "Zantro ${VERSION}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\zantro.exe"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; The first is the one shown when the Windows display language is none of the three.
!insertmacro MUI_LANGUAGE "Russian"
!insertmacro MUI_LANGUAGE "Ukrainian"
!insertmacro MUI_LANGUAGE "English"

LangString Description ${LANG_RUSSIAN} "Отправка SMS абонентам мобильных сетей Украины"
LangString Description ${LANG_UKRAINIAN} "Надсилання SMS абонентам мобільних мереж України"
LangString Description ${LANG_ENGLISH} "Send an SMS to a subscriber of a Ukrainian mobile network"
LangString Running ${LANG_RUSSIAN} "Zantro запущен. Закройте его окно и нажмите «Повторить»."
LangString Running ${LANG_UKRAINIAN} "Zantro запущено. Закрийте його вікно й натисніть «Повторити»."
LangString Running ${LANG_ENGLISH} "Zantro is running. Close its window, then choose Retry."

; A running copy holds its files open: replacing or removing them under it would stop half-way
; and leave half an installation behind, so both wait until it is closed, or give up (silently at
; once, with a failing exit code).
!macro REFUSE_WHILE_RUNNING UN
Function ${UN}RefuseWhileRunning
    retry:
    ClearErrors
    FileOpen $0 "$INSTDIR\zantro.exe" a
    IfErrors 0 closed
    IfFileExists "$INSTDIR\zantro.exe" 0 free
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(Running)" /SD IDCANCEL IDRETRY retry
    Abort
    closed:
    FileClose $0
    free:
FunctionEnd
!macroend
!insertmacro REFUSE_WHILE_RUNNING ""
!insertmacro REFUSE_WHILE_RUNNING "un."

; The folders above the installation that it makes itself, nearest first, are noted in its
; uninstall entry, so that uninstalling takes away those and no folder that was there before (an
; empty %LOCALAPPDATA%\Programs included). Installing again over an installation keeps the note
; its first installation made.
Function NoteFoldersMade
    IfFileExists "$INSTDIR\*.*" done
    StrCpy $1 "$INSTDIR"
    StrCpy $2 0
    up:
    ${GetParent} "$1" $1
    StrCmp $1 "" noted
    IfFileExists "$1\*.*" noted
    IntOp $2 $2 + 1
    WriteRegStr HKCU "${UNINSTALL_KEY}" "FolderMade$2" "$1"
    Goto up
    noted:
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "FoldersMade" $2
    done:
FunctionEnd

Section
    Call NoteFoldersMade
    SetOutPath "$INSTDIR"
    Call RefuseWhileRunning
    !include "${FILES}"
    SetOutPath "$INSTDIR"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "$SMPROGRAMS\Zantro.lnk" "$INSTDIR\zantro.exe" "" "$INSTDIR\zantro.exe" 0 \
        SW_SHOWNORMAL "" "$(Description)"

    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Zantro"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "The Zantro developers"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\zantro.exe"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
    SectionGetSize 0 $0
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
    Call un.RefuseWhileRunning
    Delete "$SMPROGRAMS\Zantro.lnk"
    ; Only what the installer put there goes, file by file: a folder the user chose with /D= may
    ; hold other things.
    !include "${FILES}.un"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    ; The folders above it that the installation made, nearest first, each only when empty.
    ReadRegDWORD $2 HKCU "${UNINSTALL_KEY}" "FoldersMade"
    StrCpy $3 1
    up:
    IntCmp $3 $2 0 0 removed
    ReadRegStr $1 HKCU "${UNINSTALL_KEY}" "FolderMade$3"
    StrCmp $1 "" +2
    RMDir "$1"
    IntOp $3 $3 + 1
    Goto up
    removed:
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
