#!/bin/sh
# Makes the "dsregcmd" status reports (with the CRLF line ends the tool
# writes) and the folders of fake system commands that print them. Each
# folder under commands/ is one system folder; its dsregcmd behaves as named.
set -eu
cd "$(dirname "$0")"

crlf() { sed 's/$/\r/'; }

crlf > status_hybrid.txt <<'TXT'
+----------------------------------------------------------------------+
| Device State                                                         |
+----------------------------------------------------------------------+

             AzureAdJoined : YES
          EnterpriseJoined : NO
              DomainJoined : YES
                DomainName : CONTOSO
               Device Name : ws-0042.contoso.com

+----------------------------------------------------------------------+
| Device Details                                                       |
+----------------------------------------------------------------------+

                  DeviceId : 6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b
                TenantName : Contoso

+----------------------------------------------------------------------+
| User State                                                           |
+----------------------------------------------------------------------+

                    NgcSet : NO
           WorkplaceJoined : NO
+----------------------------------------------------------------------+
| Diagnostic Data                                                      |
+----------------------------------------------------------------------+

                  UserName : alice@contoso.com
TXT

crlf > status_registered.txt <<'TXT'
             AzureAdJoined : NO
              DomainJoined : yes
           WorkplaceJoined : Yes
   Executing Account Name : CONTOSO\bob, bob@contoso.com
TXT

crlf > status_machine_upn.txt <<'TXT'
             AzureAdJoined : YES
              DomainJoined : NO
                  DeviceId : 0A1B2C3D-0000-4000-8000-00000000ABCD
                  UserName : WS-0042$@contoso.com
TXT

mkcmd() {  # folder, script body
  mkdir -p "commands/$1"
  printf '#!/bin/sh\n%s\n' "$2" > "commands/$1/dsregcmd"
  chmod 755 "commands/$1/dsregcmd"
}
mkcmd hybrid 'cat "$(dirname "$0")/../../status_hybrid.txt"'
mkcmd registered 'cat "$(dirname "$0")/../../status_registered.txt"'
mkcmd machine_upn 'cat "$(dirname "$0")/../../status_machine_upn.txt"'
# Prints a report and then fails.
mkcmd exit_code 'cat "$(dirname "$0")/../../status_hybrid.txt"; exit 3'
# Never finishes on its own.
mkcmd hang 'echo started; exec sleep 30'
# Prints its arguments, one a line.
mkcmd echo_args 'for a in "$@"; do echo "$a"; done'
# Prints more than the output cap (1 MiB).
mkcmd flood 'head -c 1100000 /dev/zero'
