; The Windows installer, compiled on Linux by makensis (make_installer.cmake passes VERSION,
; VENDOR, NAME, OUTFILE, ICON (the standalone program's icon), SIGN and UNINSTALLER_COPY (the
; signing step and where it leaves a copy of the uninstaller) and FILES, the generated file lists).
;
; Per machine: the CLAP file and its factory presets go to %COMMONPROGRAMFILES%\CLAP, the VST3
; bundle to %COMMONPROGRAMFILES%\VST3, the VST3 factory preset files (when the build made them)
; to %PROGRAMDATA%\VST3 Presets\<vendor>\<name>, and the uninstaller to
; %PROGRAMFILES%\<vendor>\<name>, with the Standalone component (skarnvel-standalone.exe and a
; Start-menu entry; the program plays the CLAP component's file, or without that component its
; own copy beside it). Components: any of CLAP, VST3 and
; Standalone (all three by default), on the components page or with /COMPONENTS= and a comma
; list of clap, vst3 and standalone on the command line (/COMPONENTS=clap,vst3); /S installs
; silently. Over an installed copy the components it has are chosen to begin with: the same
; version installed again with /COMPONENTS= adds those to the ones it has, another version keeps
; the installed set unless /COMPONENTS= names one. An earlier installation is removed first
; through its own uninstaller, so a file the new version no longer ships does not stay behind.
; Users' own preset folders are never touched.
;
; A file a running program holds (a DAW with the plug-in loaded, skarnvel-standalone running)
; cannot be replaced or deleted. The installer and the uninstaller look for such files before
; they change anything: interactively they say which program to close and offer Retry and
; Cancel; silently, or on Cancel, they leave the installation as it was and exit with status 3.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "Sections.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${VENDOR} ${NAME}"
!define UNINSTALLER "Uninstall ${NAME}.exe"
!define IN_USE_STATUS 3
; Stands, in the machine's temp folder, for an uninstaller's clean-up of its own file and
; folders that is still to come (the uninstall section).
!define CLEAN_UP_MARK "$WINDIR\Temp\${VENDOR} ${NAME} clean-up.pending"

Name "${NAME} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${VENDOR}\${NAME}"
BrandingText "${VENDOR}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${NAME}"
VIAddVersionKey /LANG=1033 "CompanyName" "${VENDOR}"
VIAddVersionKey /LANG=1033 "FileDescription" "${NAME} ${VERSION} installer"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${VENDOR}"

; Signed when the environment gives a certificate (sign.sh; otherwise it says so in one line):
; the uninstaller as makensis generates it, before it is packed into the installer, and the
; installer once written. A failed signing fails the build.
!uninstfinalize 'bash "${SIGN}" "%1" "${UNINSTALLER_COPY}"' = 0
!finalize 'bash "${SIGN}" ${SIGN_REPORT} "%1"' = 0

; The installer, its uninstaller and the uninstall entry show the pedal's footswitch, as the
; standalone program does.
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

!include "${FILES}"

; Sets $R9 to the first binary of an installation that a running program holds, or to "" when
; none is held: opening it for writing fails then (a loaded DLL, a running program), while a
; file nobody holds opens and is left as it was.
!macro CHECK_HELD path
  ${If} $R9 == ""
  ${AndIf} ${FileExists} "${path}"
    ClearErrors
    FileOpen $R8 "${path}" a
    ${If} ${Errors}
      StrCpy $R9 "${path}"
    ${Else}
      FileClose $R8
    ${EndIf}
  ${EndIf}
!macroend

; Waits until no binary of the installation is held: interactively it names the program to
; close and offers Retry and Cancel. $R9 is "" afterwards when nothing is held, else the held
; file (silent mode, or Cancel).
!macro WAIT_UNTIL_FREE un
Function ${un}wait_until_free
  ${Do}
    StrCpy $R9 ""
    !insertmacro CHECK_HELD "$COMMONFILES64\CLAP\${NAME}.clap"
    !insertmacro CHECK_HELD "$COMMONFILES64\VST3\${NAME}.vst3\Contents\x86_64-win\${NAME}.vst3"
    !insertmacro CHECK_HELD "$INSTDIR\skarnvel-standalone.exe"
    !insertmacro CHECK_HELD "$INSTDIR\${NAME}.clap"
    ${If} $R9 == ""
      ${ExitDo}
    ${EndIf}
    StrCpy $R7 $R9 "" -23
    ${If} $R7 == "skarnvel-standalone.exe"
      StrCpy $R7 "skarnvel-standalone (the ${NAME} program)"
    ${Else}
      StrCpy $R7 "the DAW or other program that has the ${NAME} plug-in loaded (or skarnvel-standalone)"
    ${EndIf}
    DetailPrint "In use: $R9"
    ${If} ${Silent}
      ${ExitDo}
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${NAME} is in use: $R9 is held by a running program.$\n$\nClose $R7, then choose Retry. Cancel leaves the installed ${NAME} as it is." IDRETRY +2
    ${ExitDo}
  ${Loop}
FunctionEnd
!macroend
!insertmacro WAIT_UNTIL_FREE ""
!insertmacro WAIT_UNTIL_FREE "un."

; Runs first: an installed copy (this version or another) leaves through its own uninstaller,
; run in place and waited for, which deletes exactly what that copy installed.
; Nothing is changed while a binary is held, so a failed upgrade leaves the old version whole.
Section "-Remove the installed version"
  ; An uninstaller run in place a moment ago may still be about to delete its file and folders,
  ; where this installation writes: it waits for that (a few seconds), or after 30 seconds
  ; cancels what is left of it.
  StrCpy $R6 0
  ${If} ${FileExists} "${CLEAN_UP_MARK}"
    DetailPrint "Waiting for the last uninstaller to finish"
  ${EndIf}
  ${DoWhile} ${FileExists} "${CLEAN_UP_MARK}"
    ${If} $R6 >= 300
      ${ExitDo}
    ${EndIf}
    Sleep 100
    IntOp $R6 $R6 + 1
  ${Loop}
  Delete "${CLEAN_UP_MARK}"
  Call wait_until_free
  ${If} $R9 != ""
    SetErrorLevel ${IN_USE_STATUS}
    Abort "${NAME} is in use ($R9); nothing was changed."
  ${EndIf}
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
  ${AndIf} ${FileExists} "$0\${UNINSTALLER}"
    DetailPrint "Removing the installed version"
    ClearErrors
    ExecWait '"$0\${UNINSTALLER}" /S /UPGRADE _?=$0' $1
    ${If} ${Errors}
    ${OrIf} $1 != 0
      ; It kept the installation whole (a file was held after all): so does this installer.
      SetErrorLevel ${IN_USE_STATUS}
      Abort "The installed ${NAME} could not be removed (status $1); nothing was changed."
    ${EndIf}
    Delete "$0\${UNINSTALLER}"
    RMDir "$0"
  ${EndIf}
SectionEnd

Section "CLAP" section_clap
  !insertmacro CLAP_INSTALL
SectionEnd

Section "VST3" section_vst3
  !insertmacro VST3_INSTALL
SectionEnd

Section "Standalone" section_standalone
  !insertmacro STANDALONE_INSTALL
  ; The program looks beside itself first, then in the CLAP folder: a second copy of the DLL is
  ; needed only without the CLAP component.
  ${IfNot} ${SectionIsSelected} ${section_clap}
    !insertmacro STANDALONE_CLAP_INSTALL
  ${EndIf}
  CreateDirectory "$SMPROGRAMS\${NAME}"
  CreateShortCut "$SMPROGRAMS\${NAME}\${NAME}.lnk" "$INSTDIR\skarnvel-standalone.exe" "" \
    "$INSTDIR\skarnvel-standalone.exe" 0 SW_SHOWNORMAL "" "Play your guitar through ${NAME} without a DAW"
SectionEnd

Section "-Uninstaller"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  StrCpy $0 0
  StrCpy $1 0
  StrCpy $2 0
  StrCpy $4 0
  ${If} ${SectionIsSelected} ${section_clap}
    StrCpy $0 1
    SectionGetSize ${section_clap} $3
    IntOp $2 $2 + $3
  ${EndIf}
  ${If} ${SectionIsSelected} ${section_vst3}
    StrCpy $1 1
    SectionGetSize ${section_vst3} $3
    IntOp $2 $2 + $3
  ${EndIf}
  ${If} ${SectionIsSelected} ${section_standalone}
    StrCpy $4 1
    SectionGetSize ${section_standalone} $3
    IntOp $2 $2 + $3
  ${EndIf}
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${VENDOR}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  ${If} $4 == 1
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\skarnvel-standalone.exe,0"
  ${Else}
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${UNINSTALLER},0"
  ${EndIf}
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  ; Run in place (_?=), the uninstaller's exit status is its own (3 when the plug-in is in use),
  ; which a deployment script reads; it then removes itself once it has ended.
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S _?=$INSTDIR'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ; What this installation holds, so the uninstaller removes only those components' files.
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "CLAP" $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "VST3" $1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "Standalone" $4
SectionEnd

Function .onInit
  SetRegView 64
  SetShellVarContext all
  ; Over an installation, its components are the ones chosen to begin with (an entry without
  ; the record, written by hand or before it existed, counts as CLAP and VST3).
  ReadRegStr $6 HKLM "${UNINSTALL_KEY}" "DisplayVersion"
  ${If} $6 != ""
    ClearErrors
    ReadRegDWORD $7 HKLM "${UNINSTALL_KEY}" "CLAP"
    ReadRegDWORD $8 HKLM "${UNINSTALL_KEY}" "VST3"
    ${If} ${Errors}
      StrCpy $7 1
      StrCpy $8 1
    ${EndIf}
    ReadRegDWORD $9 HKLM "${UNINSTALL_KEY}" "Standalone"
    ${If} $7 != 1
      !insertmacro UnselectSection ${section_clap}
    ${EndIf}
    ${If} $8 != 1
      !insertmacro UnselectSection ${section_vst3}
    ${EndIf}
    ${If} $9 != 1
      !insertmacro UnselectSection ${section_standalone}
    ${EndIf}
  ${EndIf}
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/COMPONENTS=" $1
  ${IfNot} ${Errors}
    ; A comma list of component names: exactly those are chosen, and for the same version again
    ; they are added to the installed ones (kept selected above).
    ${If} $6 != "${VERSION}"
      !insertmacro UnselectSection ${section_clap}
      !insertmacro UnselectSection ${section_vst3}
      !insertmacro UnselectSection ${section_standalone}
    ${EndIf}
    StrCpy $2 ""
    StrCpy $3 0
    StrCpy $5 0
    ${Do}
      StrCpy $4 $1 1 $3
      ${If} $4 == ","
      ${OrIf} $4 == ""
        ${If} $2 == "clap"
          !insertmacro SelectSection ${section_clap}
        ${ElseIf} $2 == "vst3"
          !insertmacro SelectSection ${section_vst3}
        ${ElseIf} $2 == "standalone"
          !insertmacro SelectSection ${section_standalone}
        ${Else}
          StrCpy $5 1
        ${EndIf}
        StrCpy $2 ""
        ${If} $4 == ""
          ${ExitDo}
        ${EndIf}
      ${Else}
        StrCpy $2 "$2$4"
      ${EndIf}
      IntOp $3 $3 + 1
    ${Loop}
    ${If} $5 == 1
      MessageBox MB_ICONSTOP "Unknown /COMPONENTS value $\"$1$\": use a comma list of clap, vst3 and standalone." /SD IDOK
      SetErrorLevel 2
      Quit
    ${EndIf}
  ${EndIf}
FunctionEnd

Function .onSelChange
  ; At least one: an installation of nothing would only register an uninstaller.
  ${IfNot} ${SectionIsSelected} ${section_clap}
  ${AndIfNot} ${SectionIsSelected} ${section_vst3}
  ${AndIfNot} ${SectionIsSelected} ${section_standalone}
    GetDlgItem $0 $HWNDPARENT 1
    EnableWindow $0 0
  ${Else}
    GetDlgItem $0 $HWNDPARENT 1
    EnableWindow $0 1
  ${EndIf}
FunctionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Section "Uninstall"
  ; Nothing is deleted while a binary is held: the installation and its entry stay whole.
  Call un.wait_until_free
  ${If} $R9 != ""
    SetErrorLevel ${IN_USE_STATUS}
    Abort "${NAME} is in use ($R9); nothing was removed."
  ${EndIf}
  ; Without the record (an entry removed by hand), both components' files are ours to delete.
  ClearErrors
  ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "CLAP"
  ReadRegDWORD $1 HKLM "${UNINSTALL_KEY}" "VST3"
  ${If} ${Errors}
    StrCpy $0 1
    StrCpy $1 1
  ${EndIf}
  ; Without a record of it (an entry removed by hand, or written before this component
  ; existed), the Standalone's files are deleted too: deleting what is not there changes nothing.
  ClearErrors
  ReadRegDWORD $2 HKLM "${UNINSTALL_KEY}" "Standalone"
  ${If} ${Errors}
    StrCpy $2 1
  ${EndIf}
  ${If} $0 == 1
    !insertmacro CLAP_UNINSTALL
  ${EndIf}
  ${If} $1 == 1
    !insertmacro VST3_UNINSTALL
  ${EndIf}
  ${If} $2 == 1
    !insertmacro STANDALONE_UNINSTALL
    !insertmacro STANDALONE_CLAP_UNINSTALL
    Delete "$SMPROGRAMS\${NAME}\${NAME}.lnk"
    RMDir "$SMPROGRAMS\${NAME}"
  ${EndIf}
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ${GetParameters} $3
  ClearErrors
  ${GetOptions} $3 "/UPGRADE" $4
  ${If} ${Errors}
  ${AndIf} $EXEDIR == $INSTDIR
    ; Run in place (_?=, as scripts run it to read its status), this file is the running
    ; program, which keeps it open: a hidden command deletes it, and then its folders, once this
    ; process has let go of it, trying once a second for five seconds. An installer upgrading
    ; passes /UPGRADE and deletes it itself. A script may install again as soon as this process
    ; ends, into these folders: the mark file stands for the pending clean-up, which an installer
    ; waits for (or, after a while, cancels by deleting the mark), and every step of the command
    ; runs only while the mark is there. The line has no blocks and guards each step on its own,
    ; so it means the same to a cmd that reads "if ... & rest" as one command or as two.
    StrCpy $5 "$INSTDIR\${UNINSTALLER}"
    StrCpy $6 "${CLEAN_UP_MARK}"
    ClearErrors
    FileOpen $7 $6 w
    ${IfNot} ${Errors}
      FileWrite $7 "$5$\r$\n"
      FileClose $7
      ; The paths reach the command through its environment, which it inherits: spelled out
      ; six times each they could pass the longest line this installer can hold.
      System::Call 'kernel32::SetEnvironmentVariable(t "SKARNVEL_MARK", t "$6")i'
      System::Call 'kernel32::SetEnvironmentVariable(t "SKARNVEL_FILE", t "$5")i'
      System::Call 'kernel32::SetEnvironmentVariable(t "SKARNVEL_DIR", t "$INSTDIR")i'
      System::Call 'kernel32::SetEnvironmentVariable(t "SKARNVEL_VENDOR_DIR", t "$PROGRAMFILES64\${VENDOR}")i'
      SetOutPath $TEMP  ; the command's working folder, which must not be the one it removes
      ExecShell "open" "$SYSDIR\cmd.exe" '/c ping -n 2 127.0.0.1 & if exist "%SKARNVEL_MARK%" del /f /q "%SKARNVEL_FILE%" & ping -n 2 127.0.0.1 & if exist "%SKARNVEL_MARK%" del /f /q "%SKARNVEL_FILE%" & ping -n 2 127.0.0.1 & if exist "%SKARNVEL_MARK%" del /f /q "%SKARNVEL_FILE%" & ping -n 2 127.0.0.1 & if exist "%SKARNVEL_MARK%" del /f /q "%SKARNVEL_FILE%" & ping -n 2 127.0.0.1 & if exist "%SKARNVEL_MARK%" del /f /q "%SKARNVEL_FILE%" & if exist "%SKARNVEL_MARK%" rmdir "%SKARNVEL_DIR%" & if exist "%SKARNVEL_MARK%" rmdir "%SKARNVEL_VENDOR_DIR%" & if exist "%SKARNVEL_MARK%" del /f /q "%SKARNVEL_MARK%"' SW_HIDE
    ${EndIf}
  ${EndIf}
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  RMDir "$PROGRAMFILES64\${VENDOR}"
SectionEnd
