<#
.SYNOPSIS
Runs PSScriptAnalyzer on the PowerShell in bench/ and tools/ci/, installing
it for the user where it is missing; the status is the number of findings.
#>
$ErrorActionPreference = 'Stop'
if (-not (Get-Module -ListAvailable -Name PSScriptAnalyzer)) {
  Install-Module -Name PSScriptAnalyzer -Scope CurrentUser -Force
}
$findings = @(Invoke-ScriptAnalyzer -Path bench -Recurse) +
  @(Invoke-ScriptAnalyzer -Path tools/ci -Recurse)
$findings | Format-Table -AutoSize | Out-String -Width 200 | Write-Output
exit $findings.Count
