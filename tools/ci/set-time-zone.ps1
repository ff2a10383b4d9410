<#
.SYNOPSIS
Sets the Windows runner's time zone and reads it back, for the end-to-end
tests of the Windows workflow.

.DESCRIPTION
Sets the zone with tzutil /s and stops with tzutil's status where that
fails; then reads the zone back with tzutil /g and stops unless it is the
zone asked for, so that no test runs in the runner's own zone. Prints the
zone, its offset from UTC and the local time.

.PARAMETER Zone
The Windows name of the zone, such as "Nepal Standard Time".
#>
param(
  [Parameter(Mandatory = $true)] [string] $Zone
)
$ErrorActionPreference = 'Stop'

tzutil /s $Zone
if ($LASTEXITCODE -ne 0) {
  Write-Output "::error::tzutil /s failed for $Zone with status $LASTEXITCODE"
  exit $LASTEXITCODE
}
$now = tzutil /g
if ($LASTEXITCODE -ne 0) {
  Write-Output "::error::tzutil /g: status $LASTEXITCODE"
  exit $LASTEXITCODE
}
if ($now -ne $Zone) {
  Write-Output "::error::the time zone is $now, not $Zone"
  exit 1
}
[TimeZoneInfo]::ClearCachedData()
Write-Output ("time zone: {0}, UTC offset {1}, local time {2}" -f
  $now, [TimeZoneInfo]::Local.BaseUtcOffset,
  (Get-Date -Format 'yyyy-MM-dd HH:mm:ss'))
