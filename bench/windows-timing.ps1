# Times quorvanta.exe on Windows against what users reach for instead.
#
#   bench/windows-timing.ps1 -Exe PATH\TO\quorvanta.exe [-Runs 50]
#
# Runs `quorvanta.exe BUILDSTAMP` in a folder of its own, `powershell
# -NoProfile -Command "Get-Date -Format yyMMdd-HHmmss"`, and `wmic os get
# localdatetime` where this Windows still has wmic, each Runs times, one of
# each in turn, so that the machine's other work weighs on all alike. Prints
# the median and the fastest and slowest run of each, in milliseconds from
# start to end as PowerShell starts it, and the ratio of each median to the
# exe's. A figure, never a pass or a fail: see doc/speed.md.
param(
  [Parameter(Mandatory = $true)] [string] $Exe,
  [int] $Runs = 50
)
$ErrorActionPreference = 'Stop'

$commands = [ordered]@{
  'quorvanta.exe BUILDSTAMP' = { & $Exe BUILDSTAMP }
  'powershell Get-Date'      = {
    & powershell -NoProfile -Command 'Get-Date -Format yyMMdd-HHmmss'
  }
}
if (Get-Command wmic -ErrorAction SilentlyContinue) {
  $commands['wmic os get localdatetime'] = { & wmic os get localdatetime }
} else {
  Write-Output 'wmic: not on this Windows'
}

$work = Join-Path ([IO.Path]::GetTempPath()) "quorvanta-timing-$PID"
New-Item -ItemType Directory -Path $work | Out-Null
Push-Location $work
$times = @{}
foreach ($name in $commands.Keys) {
  $times[$name] = New-Object 'System.Collections.Generic.List[double]'
}
try {
  for ($run = 0; $run -lt $Runs; $run++) {
    foreach ($name in $commands.Keys) {
      $watch = [Diagnostics.Stopwatch]::StartNew()
      & $commands[$name] | Out-Null
      $watch.Stop()
      $times[$name].Add($watch.Elapsed.TotalMilliseconds)
    }
  }
} finally {
  Pop-Location
  Remove-Item -Recurse -Force $work
}

function Get-Median([double[]] $values) {
  $sorted = $values | Sort-Object
  $middle = [int][Math]::Floor($sorted.Count / 2)
  if ($sorted.Count % 2 -eq 1) { return $sorted[$middle] }
  return ($sorted[$middle - 1] + $sorted[$middle]) / 2
}

$exe_median = Get-Median $times['quorvanta.exe BUILDSTAMP']
Write-Output ("{0} runs of each, alternated, on {1} ({2})" -f $Runs,
  [Environment]::OSVersion.VersionString, $env:PROCESSOR_ARCHITECTURE)
Write-Output ('{0,-28} {1,10} {2,10} {3,10} {4,10}' -f 'command', 'median ms',
  'min ms', 'max ms', 'ratio')
foreach ($name in $commands.Keys) {
  $values = $times[$name]
  $median = Get-Median $values
  $stats = $values | Measure-Object -Minimum -Maximum
  Write-Output ('{0,-28} {1,10:F1} {2,10:F1} {3,10:F1} {4,10:F2}' -f $name,
    $median, $stats.Minimum, $stats.Maximum, ($median / $exe_median))
}
