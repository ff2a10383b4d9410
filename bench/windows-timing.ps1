<#
.SYNOPSIS
Times quorvanta.exe on Windows against the floor of its job and against what
users reach for instead.

.DESCRIPTION
Runs, in a folder of its own: quorvanta.exe BUILDSTAMP; the floor,
bench/minimal_win32.c built for the same target (the least a program can do
for the job: KERNEL32 alone, no C run-time library), with the same argument;
powershell -NoProfile -Command "Get-Date -Format yyMMdd-HHmmss"; and
wmic os get localdatetime where this Windows has wmic, else
cmd /d /c "echo %DATE% %TIME%". Each runs Runs times, one of each in turn,
so that the machine's other work weighs on all alike, and every run must
exit with status 0. Before the runs, the exe and the floor each write
TMPSET.BAT once, which must then hold the one line SET BUILDSTAMP=yymmdd-hhnnss
and CR LF.

Prints the machine of the exe and of the floor, read from their PE headers;
then, in milliseconds from start to end as PowerShell starts each command,
the median, the fastest and the slowest run of each; the ratio of each
median to the exe's; and the ratio of each median less the floor's to the
exe's less the floor's, which leaves out what starting any program costs.
A figure, never a pass or a fail of the exe's speed: see doc/speed.md.

.PARAMETER Exe
The quorvanta.exe to time.

.PARAMETER Floor
bench/minimal_win32.c built for the exe's target
(bench/build-minimal-win32).

.PARAMETER Runs
How many times each command runs; at least 1.

.EXAMPLE
bench/windows-timing.ps1 -Exe quorvanta.exe -Floor minimal_win32.exe -Runs 50
#>
[CmdletBinding()]
param(
  [Parameter(Mandatory = $true)] [string] $Exe,
  [Parameter(Mandatory = $true)] [string] $Floor,
  [ValidateRange(1, 100000)] [int] $Runs = 50
)
Set-StrictMode -Version Latest
$ErrorActionPreference = 'Stop'

function Get-PeMachine {
  <#
  .SYNOPSIS
  The target a PE file is built for, from the machine field of its COFF
  header: i686, x86_64, arm64, or the field's value in hex.
  #>
  [CmdletBinding()]
  [OutputType([string])]
  param([Parameter(Mandatory = $true)] [string] $Path)
  $bytes = [IO.File]::ReadAllBytes($Path)
  if ($bytes.Length -lt 64 -or $bytes[0] -ne 0x4D -or $bytes[1] -ne 0x5A) {
    throw "${Path}: not a PE file (no MZ header)"
  }
  # The DOS header's last field is where the PE signature, PE\0\0, starts;
  # the machine field follows it.
  $signature = [BitConverter]::ToInt32($bytes, 0x3C)
  if ($signature -lt 0 -or $signature + 6 -gt $bytes.Length -or
    [BitConverter]::ToUInt32($bytes, $signature) -ne 0x00004550) {
    throw "${Path}: not a PE file (no PE signature)"
  }
  $machine = [BitConverter]::ToUInt16($bytes, $signature + 4)
  switch ($machine) {
    0x014C { return 'i686' }
    0x8664 { return 'x86_64' }
    0xAA64 { return 'arm64' }
    default { return ('machine 0x{0:X4}' -f $machine) }
  }
}

function Get-Median {
  <#
  .SYNOPSIS
  The median of a list of numbers.
  #>
  [CmdletBinding()]
  [OutputType([double])]
  param([Parameter(Mandatory = $true)] [double[]] $Value)
  $sorted = [double[]] $Value.Clone()
  [Array]::Sort($sorted)
  $middle = [int] [Math]::Floor($sorted.Count / 2)
  if ($sorted.Count % 2 -eq 1) { return $sorted[$middle] }
  return ($sorted[$middle - 1] + $sorted[$middle]) / 2
}

# The script works in a folder of its own: the paths must not depend on it.
$exePath = (Resolve-Path -LiteralPath $Exe).ProviderPath
$floorPath = (Resolve-Path -LiteralPath $Floor).ProviderPath
$exeMachine = Get-PeMachine -Path $exePath
$floorMachine = Get-PeMachine -Path $floorPath
if ($exeMachine -ne $floorMachine) {
  throw "the floor is built for $floorMachine, the exe for ${exeMachine}: " +
    'time them for the same target'
}

$commands = [ordered]@{
  'quorvanta.exe BUILDSTAMP' = { & $exePath BUILDSTAMP }
  'floor: minimal_win32.exe' = { & $floorPath BUILDSTAMP }
  'powershell Get-Date'      = {
    & powershell.exe -NoProfile -Command 'Get-Date -Format yyMMdd-HHmmss'
  }
}
# Looked up on the PATH, never started to find out: wmic is an optional
# feature that Windows 11 24H2 and Windows Server 2025 leave out.
if (Get-Command -Name wmic.exe -CommandType Application `
    -ErrorAction SilentlyContinue) {
  $commands['wmic os get localdatetime'] = { & wmic.exe os get localdatetime }
} else {
  Write-Output ('wmic: not on this Windows (an optional feature it does ' +
    'not have); cmd /d /c "echo %DATE% %TIME%" is timed in its place')
  $commands['cmd /d /c echo %DATE% %TIME%'] = {
    & cmd.exe /d /c 'echo %DATE% %TIME%'
  }
}

$work = Join-Path -Path ([IO.Path]::GetTempPath()) `
  -ChildPath "quorvanta-timing-$PID"
New-Item -ItemType Directory -Path $work | Out-Null
$batch = Join-Path -Path $work -ChildPath 'TMPSET.BAT'
$times = @{}
foreach ($name in $commands.Keys) {
  $times[$name] = [System.Collections.Generic.List[double]]::new()
}
Push-Location -LiteralPath $work
try {
  # Once each, before the runs: the time of a run that writes the wrong line,
  # or none, would say nothing.
  foreach ($writer in @($exePath, $floorPath)) {
    if (Test-Path -LiteralPath $batch) {
      Remove-Item -LiteralPath $batch -Force
    }
    & $writer BUILDSTAMP
    if ($LASTEXITCODE -ne 0) {
      throw "$writer BUILDSTAMP exited with status $LASTEXITCODE"
    }
    if (-not (Test-Path -LiteralPath $batch -PathType Leaf)) {
      throw "$writer BUILDSTAMP wrote no TMPSET.BAT"
    }
    $line = [Text.Encoding]::ASCII.GetString([IO.File]::ReadAllBytes($batch))
    if ($line -cnotmatch '\ASET BUILDSTAMP=[0-9]{6}-[0-9]{6}\r\n\z') {
      $shown = $line.Replace("`r", '\r').Replace("`n", '\n')
      throw "$writer BUILDSTAMP wrote TMPSET.BAT as '$shown', not one line " +
        "'SET BUILDSTAMP=yymmdd-hhnnss\r\n'"
    }
  }

  for ($run = 1; $run -le $Runs; $run++) {
    foreach ($name in $commands.Keys) {
      $watch = [Diagnostics.Stopwatch]::StartNew()
      & $commands[$name] | Out-Null
      $watch.Stop()
      if ($LASTEXITCODE -ne 0) {
        throw "run $run of ${name}: exit status $LASTEXITCODE"
      }
      $times[$name].Add($watch.Elapsed.TotalMilliseconds)
    }
  }
} finally {
  Pop-Location
  Remove-Item -LiteralPath $work -Recurse -Force
}

$medians = @{}
foreach ($name in $commands.Keys) {
  $medians[$name] = Get-Median -Value $times[$name].ToArray()
}
$exeMedian = $medians['quorvanta.exe BUILDSTAMP']
$floorMedian = $medians['floor: minimal_win32.exe']
$aboveFloor = $exeMedian - $floorMedian

Write-Output ('{0} runs of each, alternated, on {1}' -f $Runs,
  [Environment]::OSVersion.VersionString)
Write-Output ('quorvanta.exe and the floor: {0} (from their PE headers)' -f
  $exeMachine)
Write-Output ('{0,-28} {1,10} {2,10} {3,10} {4,8} {5,12}' -f 'command',
  'median ms', 'min ms', 'max ms', 'ratio', 'above floor')
foreach ($name in $commands.Keys) {
  $values = $times[$name]
  $median = $medians[$name]
  $stats = $values | Measure-Object -Minimum -Maximum
  # Where the exe takes no longer than the floor, nothing is left to divide by.
  $overFloor = '-'
  if ($aboveFloor -gt 0) {
    $overFloor = '{0:F2}' -f (($median - $floorMedian) / $aboveFloor)
  }
  Write-Output ('{0,-28} {1,10:F1} {2,10:F1} {3,10:F1} {4,8:F2} {5,12}' -f
    $name, $median, $stats.Minimum, $stats.Maximum, ($median / $exeMedian),
    $overFloor)
}
Write-Output ('quorvanta.exe above the floor: {0:F1} ms a run' -f $aboveFloor)
