"""The update-signing keys: RSA-2048, RSASSA-PKCS1-v1_5 with SHA-256, through pyca/cryptography.

The launcher trusts embedded public keys in the PEM "PUBLIC KEY" form (X.509 SubjectPublicKeyInfo):
for a 2048-bit modulus that text is exactly 451 characters, six base64 lines of 64 characters and
one of 8 between the marker lines, each line ended by LF. Private keys are written as unencrypted
PKCS#8 ("PRIVATE KEY"); PKCS#1 ("RSA PRIVATE KEY") is read as well, so keys made with openssl and
with earlier versions of this tool work alike. The signature of a text is deterministic: the same
key signs the same bytes to the same 256 bytes, whichever tool made them.
"""

import hashlib
from typing import Optional

from cryptography.exceptions import InvalidSignature, UnsupportedAlgorithm
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding, rsa

KEY_BITS = 2048
PUBLIC_EXPONENT = 65537


class KeyFileError(ValueError):
    """A key file that cannot be used; the message says why."""


class PublicKey:
    def __init__(self, key: rsa.RSAPublicKey):
        self.key = key
        self.n = key.public_numbers().n

    def pem(self) -> str:
        """The SubjectPublicKeyInfo PEM text the launcher embeds."""
        return self.key.public_bytes(serialization.Encoding.PEM,
                                     serialization.PublicFormat.SubjectPublicKeyInfo).decode("ascii")

    def fingerprint(self) -> str:
        """SHA-256 of the DER key, shortened: enough to tell two keys apart in messages."""
        der = self.key.public_bytes(serialization.Encoding.DER,
                                    serialization.PublicFormat.SubjectPublicKeyInfo)
        return hashlib.sha256(der).hexdigest()[:16]

    def verify(self, data: bytes, signature: bytes) -> bool:
        try:
            self.key.verify(signature, data, padding.PKCS1v15(), hashes.SHA256())
        except InvalidSignature:
            return False
        return True

    def signed_digest(self, signature: bytes) -> Optional[bytes]:
        """The SHA-256 digest that this key signed in `signature`, or None when it is no signature by
        this key. Only to tell a maintainer why a signature fails (another key, or other bytes):
        whether a signature holds is decided by `verify` alone."""
        try:
            return self.key.recover_data_from_signature(signature, padding.PKCS1v15(), hashes.SHA256())
        except (InvalidSignature, ValueError):
            return None


class PrivateKey:
    def __init__(self, key: rsa.RSAPrivateKey):
        self.key = key
        self.n = key.public_key().public_numbers().n

    def public(self) -> PublicKey:
        return PublicKey(self.key.public_key())

    def pem(self) -> str:
        """Unencrypted PKCS#8."""
        return self.key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                      serialization.NoEncryption()).decode("ascii")

    def sign(self, data: bytes) -> bytes:
        return self.key.sign(data, padding.PKCS1v15(), hashes.SHA256())


def _rsa_2048(key, what: str):
    if not isinstance(key, (rsa.RSAPrivateKey, rsa.RSAPublicKey)):
        raise KeyFileError("the %s is not an RSA key" % what)
    if key.key_size != KEY_BITS:
        raise KeyFileError("the %s has %d bits, not 2048 (the launcher embeds a 2048-bit key)"
                           % (what, key.key_size))
    return key


def generate_private_key() -> PrivateKey:
    return PrivateKey(rsa.generate_private_key(public_exponent=PUBLIC_EXPONENT, key_size=KEY_BITS))


def load_private_key(text: str) -> PrivateKey:
    if "-----BEGIN ENCRYPTED PRIVATE KEY-----" in text or "Proc-Type: 4,ENCRYPTED" in text:
        raise KeyFileError("the private key is protected by a passphrase; give the publisher an "
                           "unencrypted copy (keep it only where the build runs, e.g. a CI secret)")
    if "PRIVATE KEY-----" not in text:
        raise KeyFileError("no PEM \"PRIVATE KEY\" block found")
    try:
        key = serialization.load_pem_private_key(text.encode("ascii", "replace"), password=None)
    except (ValueError, TypeError, UnsupportedAlgorithm) as error:
        # The library checks the key's numbers too: a damaged key is refused here, never used.
        raise KeyFileError("the private key cannot be read (%s)" % error) from None
    return PrivateKey(_rsa_2048(key, "private key"))


def load_public_key(text: str) -> PublicKey:
    if "PUBLIC KEY-----" not in text:
        raise KeyFileError("no PEM \"PUBLIC KEY\" block found")
    try:
        key = serialization.load_pem_public_key(text.encode("ascii", "replace"))
    except (ValueError, UnsupportedAlgorithm) as error:
        raise KeyFileError("the public key cannot be read (%s)" % error) from None
    return PublicKey(_rsa_2048(key, "public key"))


def public_key_text_problem(text: str) -> Optional[str]:
    """Why a public key text is not in the exact form the build embeds, or None."""
    lines = text.split("\n")
    if len(text) != 451 or not text.endswith("\n") or "\r" in text:
        return "the text is %d characters, not the 451 of a 2048-bit key with LF line ends" % len(text)
    if lines[0] != "-----BEGIN PUBLIC KEY-----" or lines[-2] != "-----END PUBLIC KEY-----":
        return "the marker lines are not \"-----BEGIN PUBLIC KEY-----\" / \"-----END PUBLIC KEY-----\""
    return None
