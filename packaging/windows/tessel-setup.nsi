; The Windows installer: the programs of the staged folder (tessel.exe, and updater.exe with its
; pictures and Savelink.exe where the build has them) with their licences, Start-menu entries,
; Savelink registered for the card and save files, and an uninstaller; for the current user or
; for every user of the machine. Made by the Windows build (packaging/windows/CMakeLists.txt):
;   makensis -DVERSION=1.0.0 -DOUTFILE=setup.exe -DSTAGE=folder -DFILES=installed-files.nsh
;            -DREMOVE_FILES=removed-files.nsh tessel-setup.nsi
; STAGE is the folder the zip is made of too; FILES installs its files, REMOVE_FILES removes them
; (both made by stage.cmake).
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
; The GPL asks no one to accept it for using the programs: the page informs, and goes on with Next.
!define MUI_LICENSEPAGE_TEXT_BOTTOM "These programs are free software: you may use, share and change them under this licence."
!define MUI_LICENSEPAGE_BUTTON "$(^NextBtn)"
!insertmacro MUI_PAGE_LICENSE "${STAGE}\licences\LICENSE.txt"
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

; The card and save files that Savelink opens, each extension with the kind of file it is (a
; ProgID of ours). An extension that another program already opens stays that program's: ours is
; offered beside it ("Open with"), and the uninstaller gives back only what was ours.
!define CARD_FILE "Tessel.CardFile"
!define SAVE_FILE "Tessel.SaveFile"
!define CLASSES "Software\Classes"
!define CAPABILITIES "Software\${NAME}\Savelink\Capabilities"

!macro Associate EXTENSION KIND
    WriteRegStr SHCTX "${CLASSES}\.${EXTENSION}\OpenWithProgids" "${KIND}" ""
    ReadRegStr $0 SHCTX "${CLASSES}\.${EXTENSION}" ""
    StrCmp $0 "" 0 +2
    WriteRegStr SHCTX "${CLASSES}\.${EXTENSION}" "" "${KIND}"
    WriteRegStr SHCTX "${CLASSES}\Applications\Savelink.exe\SupportedTypes" ".${EXTENSION}" ""
    WriteRegStr SHCTX "${CAPABILITIES}\FileAssociations" ".${EXTENSION}" "${KIND}"
!macroend

!macro Dissociate EXTENSION KIND
    DeleteRegValue SHCTX "${CLASSES}\.${EXTENSION}\OpenWithProgids" "${KIND}"
    DeleteRegKey /ifempty SHCTX "${CLASSES}\.${EXTENSION}\OpenWithProgids"
    ReadRegStr $0 SHCTX "${CLASSES}\.${EXTENSION}" ""
    StrCmp $0 "${KIND}" 0 +2
    DeleteRegValue SHCTX "${CLASSES}\.${EXTENSION}" ""
    DeleteRegKey /ifempty SHCTX "${CLASSES}\.${EXTENSION}"
!macroend

!macro FileKind KIND DESCRIPTION
    WriteRegStr SHCTX "${CLASSES}\${KIND}" "" "${DESCRIPTION}"
    WriteRegStr SHCTX "${CLASSES}\${KIND}\DefaultIcon" "" '"$INSTDIR\Savelink.exe",0'
    WriteRegStr SHCTX "${CLASSES}\${KIND}\shell\open\command" "" '"$INSTDIR\Savelink.exe" "%1"'
!macroend

!macro ForEachCardFile MACRO
    !insertmacro ${MACRO} vmu ${CARD_FILE}
    !insertmacro ${MACRO} dcm ${CARD_FILE}
    !insertmacro ${MACRO} dci ${SAVE_FILE}
    !insertmacro ${MACRO} vms ${SAVE_FILE}
    !insertmacro ${MACRO} vmi ${SAVE_FILE}
!macroend

Section "Install"
    !include "${FILES}"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    CreateDirectory "$SMPROGRAMS\${NAME}"
    !if /FileExists "${STAGE}\updater.exe"
        CreateShortcut "$SMPROGRAMS\${NAME}\Tessel Updater.lnk" "$INSTDIR\updater.exe"
    !endif
    !if /FileExists "${STAGE}\Savelink.exe"
        CreateShortcut "$SMPROGRAMS\${NAME}\Savelink.lnk" "$INSTDIR\Savelink.exe"
        !insertmacro FileKind ${CARD_FILE} "Dreamcast memory card image"
        !insertmacro FileKind ${SAVE_FILE} "Dreamcast save file"
        WriteRegStr SHCTX "${CLASSES}\Applications\Savelink.exe" "FriendlyAppName" "Savelink"
        WriteRegStr SHCTX "${CLASSES}\Applications\Savelink.exe\shell\open\command" "" \
            '"$INSTDIR\Savelink.exe" "%1"'
        WriteRegStr SHCTX "${CAPABILITIES}" "ApplicationName" "Savelink"
        WriteRegStr SHCTX "${CAPABILITIES}" "ApplicationDescription" \
            "Copies a Dreamcast memory card on the Tessel converter to a file and back"
        !insertmacro ForEachCardFile Associate
        WriteRegStr SHCTX "Software\RegisteredApplications" "Savelink" "${CAPABILITIES}"
        ; Explorer shows the new kinds of file at once.
        System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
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
    !include "${REMOVE_FILES}"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"

    Delete "$SMPROGRAMS\${NAME}\Tessel Updater.lnk"
    Delete "$SMPROGRAMS\${NAME}\Savelink.lnk"
    Delete "$SMPROGRAMS\${NAME}\Uninstall Tessel.lnk"
    RMDir "$SMPROGRAMS\${NAME}"

    !insertmacro ForEachCardFile Dissociate
    DeleteRegKey SHCTX "${CLASSES}\${CARD_FILE}"
    DeleteRegKey SHCTX "${CLASSES}\${SAVE_FILE}"
    DeleteRegKey SHCTX "${CLASSES}\Applications\Savelink.exe"
    DeleteRegValue SHCTX "Software\RegisteredApplications" "Savelink"
    DeleteRegKey /ifempty SHCTX "Software\RegisteredApplications"
    System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'

    DeleteRegKey SHCTX "${UNINSTALL_KEY}"
    DeleteRegKey SHCTX "Software\${NAME}"
SectionEnd
