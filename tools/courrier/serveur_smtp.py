#!/usr/bin/python3
"""A loopback SMTP server for the mail tests (python3-aiosmtpd).

Two listeners on 127.0.0.1: a plain one (which also offers STARTTLS) and an implicit-TLS one,
each on a port the system chooses; AUTH LOGIN and PLAIN for one user and password (given in a
file, never on the command line, so that no process listing shows it). Every mail accepted is
stored as received, bytes unchanged, in a Maildir that a POP3 server can serve.

    serveur_smtp.py --maildir <dir> --certificat <pem> --cle <key> --identifiants <file>
                    --ports <file> [--uid <n> --gid <n>]

The identifiants file holds "user\npassword\n". Once both listeners are up, the ports file gets
"<plain> <tls>\n" (written beside, then renamed: a reader sees it whole or not at all). SIGTERM
stops the server. With --uid/--gid (a server started by root) the process takes that identity
once its files are read, so that the mails belong to the user the POP3 server reads them as.
"""
import argparse
import asyncio
import mailbox
import os
import signal
import ssl

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class Depot:
    """Stores each mail's bytes as received into the Maildir."""

    def __init__(self, dossier):
        self.boite = mailbox.Maildir(dossier, create=True)

    async def handle_DATA(self, server, session, envelope):
        contenu = envelope.original_content or b""
        self.boite.add(mailbox.MaildirMessage(contenu))
        return "250 OK"


class Authentificateur:
    def __init__(self, utilisateur, mot_de_passe):
        self.utilisateur = utilisateur.encode()
        self.mot_de_passe = mot_de_passe.encode()

    def __call__(self, server, session, envelope, mechanism, auth_data):
        if not isinstance(auth_data, LoginPassword):
            return AuthResult(success=False, handled=False)
        ok = auth_data.login == self.utilisateur and auth_data.password == self.mot_de_passe
        return AuthResult(success=ok, handled=False)


async def principal(args):
    with open(args.identifiants, encoding="utf-8") as f:
        lignes = f.read().split("\n")
    utilisateur, mot_de_passe = lignes[0], lignes[1]
    contexte = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    contexte.load_cert_chain(args.certificat, args.cle)

    def protocole(avec_starttls):
        return SMTP(depot, hostname="localhost", authenticator=auth, auth_require_tls=False,
                    tls_context=contexte if avec_starttls else None,
                    data_size_limit=64 * 1024 * 1024)

    if args.gid is not None:
        os.setgid(args.gid)
    if args.uid is not None:
        os.setuid(args.uid)
    depot = Depot(args.maildir)
    auth = Authentificateur(utilisateur, mot_de_passe)

    boucle = asyncio.get_running_loop()
    clair = await boucle.create_server(lambda: protocole(True), "127.0.0.1", 0)
    chiffre = await boucle.create_server(lambda: protocole(False), "127.0.0.1", 0, ssl=contexte)
    port_clair = clair.sockets[0].getsockname()[1]
    port_tls = chiffre.sockets[0].getsockname()[1]
    provisoire = args.ports + ".tmp"
    with open(provisoire, "w", encoding="ascii") as f:
        f.write(f"{port_clair} {port_tls}\n")
    os.rename(provisoire, args.ports)

    fin = asyncio.Event()
    boucle.add_signal_handler(signal.SIGTERM, fin.set)
    boucle.add_signal_handler(signal.SIGINT, fin.set)
    await fin.wait()
    clair.close()
    chiffre.close()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--maildir", required=True)
    p.add_argument("--certificat", required=True)
    p.add_argument("--cle", required=True)
    p.add_argument("--identifiants", required=True)
    p.add_argument("--ports", required=True)
    p.add_argument("--uid", type=int)
    p.add_argument("--gid", type=int)
    asyncio.run(principal(p.parse_args()))


if __name__ == "__main__":
    main()
