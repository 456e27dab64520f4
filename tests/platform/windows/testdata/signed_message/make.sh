#!/bin/bash
# Remakes ../../signed_message.inc: a PKCS #7 signed message (as a system
# catalog is one) signed by a self-signed certificate made here with
# OpenSSL, with the certificate's simple display name and SHA-1 thumbprint
# that the signer reading must give.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$tmp/key.pem" -out "$tmp/cert.pem" \
  -subj "/O=Pelagrin Tests/CN=Pelagrin Test Signer" -days 36500 2>/dev/null
printf 'member list of a test catalog\n' >"$tmp/content.txt"
openssl smime -sign -binary -nodetach -in "$tmp/content.txt" -signer "$tmp/cert.pem" \
  -inkey "$tmp/key.pem" -outform DER -out "$tmp/signed.p7"
thumb=$(openssl x509 -in "$tmp/cert.pem" -outform DER | sha1sum | cut -c1-40 | tr a-f A-F)
{
  echo "// Made by testdata/signed_message/make.sh. Do not edit."
  echo "inline constexpr char kSignerName[] = \"Pelagrin Test Signer\";"
  echo "inline constexpr char kSignerThumbprint[] = \"$thumb\";"
  echo "inline constexpr unsigned char kSignedMessage[] = {"
  xxd -i <"$tmp/signed.p7"
  echo "};"
} >../../signed_message.inc
