@echo off
rem Registers quorven:// links for the current user: they open vantrel.exe from this
rem folder. No administrator needed; run it again after moving the folder.
rem /quiet: no pause at the end (for scripts).
setlocal
rem Each step is checked with "if errorlevel", which every cmd honours the same way.
set "exe=%~dp0vantrel.exe"
if not exist "%exe%" (
  echo vantrel.exe is not next to install.cmd: unpack the whole zip first.
  goto done
)
set "key=HKCU\Software\Classes\quorven"
reg add "%key%" /ve /t REG_SZ /d "URL:quorven" /f >nul
if errorlevel 1 goto failed
reg add "%key%" /v "URL Protocol" /t REG_SZ /d "" /f >nul
if errorlevel 1 goto failed
reg add "%key%\DefaultIcon" /ve /t REG_SZ /d "\"%exe%\",0" /f >nul
if errorlevel 1 goto failed
reg add "%key%\shell\open\command" /ve /t REG_SZ /d "\"%exe%\" \"%%1\"" /f >nul
if errorlevel 1 goto failed
echo quorven:// links now open "%exe%".
echo To undo: uninstall.cmd
goto done
:failed
echo Could not write %key% in the registry.
endlocal
if /i not "%~1"=="/quiet" pause
exit /b 1
:done
endlocal
if /i not "%~1"=="/quiet" pause
exit /b 0
