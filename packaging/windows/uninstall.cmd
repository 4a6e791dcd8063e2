@echo off
rem Removes the quorven:// link registration of the current user. The files of this
rem folder stay; delete the folder to remove them too.
rem /quiet: no pause at the end (for scripts).
reg query "HKCU\Software\Classes\quorven" >nul 2>nul
if errorlevel 1 (
  echo quorven:// links were not registered.
  goto done
)
reg delete "HKCU\Software\Classes\quorven" /f >nul
if errorlevel 1 (
  echo Could not remove HKCU\Software\Classes\quorven from the registry.
  goto done
)
echo quorven:// links are no longer registered.
:done
if /i not "%~1"=="/quiet" pause
exit /b 0
