; The Windows installer: tessel.exe, the windows updater.exe and Savelink.exe where the build has
; them, the licences, Start-menu entries and an uninstaller; for the current user or for every
; user of the machine. Made by the Windows build (packaging/windows/CMakeLists.txt):
;   makensis -DVERSION=1.0.0 -DOUTFILE=setup.exe -DPROGRAMS=folder -DSOURCE=tree tessel-setup.nsi
; PROGRAMS holds the stripped programs; SOURCE is the source tree (the licences).
; Silent: setup.exe /S [/CurrentUser | /AllUsers] [/D=folder]   (/D last, without quotes)
;         uninstall.exe /S
; A 64-bit installer for 64-bit programs (it runs under a wine without 32-bit support too).
Target amd64-unicode
SetCompressor /SOLID lzma

!define NAME "Tessel"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tessel"

!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_INSTALLMODE_INSTDIR "${NAME}"
; Where the uninstaller finds the folder, and how it tells which of the two modes was installed.
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_KEY "Software\${NAME}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_VALUENAME "InstallDir"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_KEY "Software\${NAME}"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_VALUENAME "InstallMode"
!include MultiUser.nsh
!include MUI2.nsh

Name "${NAME} ${VERSION}"
OutFile "${OUTFILE}"
BrandingText "${NAME} ${VERSION}"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${SOURCE}\third_party\hidapi\LICENSE.txt"
!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Var GivenFolder

Function .onInit
    SetRegView 64
    ; MultiUser sets the default folder of the mode; a folder given with /D stays.
    StrCpy $GivenFolder $INSTDIR
    !insertmacro MULTIUSER_INIT
    StrCmp $GivenFolder "" +2
    StrCpy $INSTDIR $GivenFolder
FunctionEnd

Function un.onInit
    SetRegView 64
    !insertmacro MULTIUSER_UNINIT
FunctionEnd

Section "Install"
    SetOutPath "$INSTDIR"
    File "${PROGRAMS}\tessel.exe"
    !if /FileExists "${PROGRAMS}\updater.exe"
        File "${PROGRAMS}\updater.exe"
        File /r "${PROGRAMS}\meta"
    !endif
    !if /FileExists "${PROGRAMS}\Savelink.exe"
        File "${PROGRAMS}\Savelink.exe"
    !endif
    SetOutPath "$INSTDIR\licences\hidapi"
    File "${SOURCE}\third_party\hidapi\LICENSE.txt"
    File "${SOURCE}\third_party\hidapi\LICENSE-bsd.txt"
    File "${SOURCE}\third_party\hidapi\LICENSE-gpl3.txt"
    File "${SOURCE}\third_party\hidapi\LICENSE-orig.txt"
    File "${SOURCE}\third_party\hidapi\AUTHORS.txt"
    !if /FileExists "${SOURCE}\LICENSE"
        SetOutPath "$INSTDIR\licences"
        File "${SOURCE}\LICENSE"
    !endif
    SetOutPath "$INSTDIR"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    CreateDirectory "$SMPROGRAMS\${NAME}"
    !if /FileExists "${PROGRAMS}\updater.exe"
        CreateShortcut "$SMPROGRAMS\${NAME}\Tessel Updater.lnk" "$INSTDIR\updater.exe"
    !endif
    !if /FileExists "${PROGRAMS}\Savelink.exe"
        CreateShortcut "$SMPROGRAMS\${NAME}\Savelink.lnk" "$INSTDIR\Savelink.exe"
    !endif
    CreateShortcut "$SMPROGRAMS\${NAME}\Uninstall Tessel.lnk" "$INSTDIR\uninstall.exe"

    ; SHCTX: HKLM for every user, HKCU for the current one (MultiUser chooses).
    WriteRegStr SHCTX "Software\${NAME}" "InstallDir" "$INSTDIR"
    WriteRegStr SHCTX "Software\${NAME}" "InstallMode" "$MultiUser.InstallMode"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "Corvan"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode'
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode /S'
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
    ; Only what the installer put there: files the user added to the folder stay, and so does
    ; the folder then.
    Delete "$INSTDIR\tessel.exe"
    Delete "$INSTDIR\updater.exe"
    RMDir /r "$INSTDIR\meta"
    Delete "$INSTDIR\Savelink.exe"
    Delete "$INSTDIR\licences\hidapi\LICENSE.txt"
    Delete "$INSTDIR\licences\hidapi\LICENSE-bsd.txt"
    Delete "$INSTDIR\licences\hidapi\LICENSE-gpl3.txt"
    Delete "$INSTDIR\licences\hidapi\LICENSE-orig.txt"
    Delete "$INSTDIR\licences\hidapi\AUTHORS.txt"
    Delete "$INSTDIR\licences\LICENSE"
    RMDir "$INSTDIR\licences\hidapi"
    RMDir "$INSTDIR\licences"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"

    Delete "$SMPROGRAMS\${NAME}\Tessel Updater.lnk"
    Delete "$SMPROGRAMS\${NAME}\Savelink.lnk"
    Delete "$SMPROGRAMS\${NAME}\Uninstall Tessel.lnk"
    RMDir "$SMPROGRAMS\${NAME}"

    DeleteRegKey SHCTX "${UNINSTALL_KEY}"
    DeleteRegKey SHCTX "Software\${NAME}"
SectionEnd
