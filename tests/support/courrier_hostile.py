#!/usr/bin/python3
"""A hostile mail peer on loopback, for the end-to-end tests of the mail client's bounds.

One listening port serves the SMTP and the POP3 sides alike; each accepted connection plays the
behaviour named in the file <dossier>/mode at that moment, one connection at a time:

  smtp_continuation      a greeting of endless "220-" continuation lines (20 MB)
  smtp_goutte            a greeting dripped one byte every --pas seconds
  pop_accueil_sans_fin   a 200 MB POP3 greeting without line end
  pop_silence            accepts, then says nothing
  pop_gros               one mail of 1 GB, its LIST size telling it
  pop_gros_menteur       one mail of 1 GB whose LIST size says 1000 octets
  pop_stat_enorme        "+OK 99999999999" to STAT, every RETR refused

With --certificat and --cle the port speaks implicit TLS (SMTPS/POP3S) with that certificate,
every mode above played inside the TLS session, and three more:

  tls_poignee_muette     reads the client's hello, then never answers the handshake
  tls_goutte             a greeting sealed in one TLS record, its bytes dripped one every --pas
                         seconds (the record never whole before the client's deadline)
  tls_ligne_sans_fin     a greeting line without end (200 MB) inside the TLS session

Everything is generated as it is sent (nothing big is held), each connection ends when the client
goes or after --duree seconds, and the server ends after --vie seconds at most. The chosen port
is written to <dossier>/port; each connection's mode and the commands it received are appended
to <dossier>/journal.
"""
import argparse
import os
import socket
import ssl
import time

MO = 1024 * 1024


def envoyer(c, octets):
    c.sendall(octets)


def lire_ligne(c, fin):
    ligne = b""
    while not ligne.endswith(b"\n"):
        c.settimeout(max(0.1, fin - time.monotonic()))
        b = c.recv(1)
        if not b:
            raise ConnectionError("fin")
        ligne += b
        if len(ligne) > 4096:
            raise ConnectionError("ligne")
    return ligne


def taire(c, fin):
    """Reads what comes and says nothing, until the client goes or the time is up."""
    while time.monotonic() < fin:
        c.settimeout(max(0.1, fin - time.monotonic()))
        try:
            if not c.recv(4096):
                return
        except socket.timeout:
            return


def flux(c, fin, taille, motif):
    """Sends `taille` bytes made of `motif` repeated, in 64 KB pieces, until the time is up."""
    bloc = (motif * (65536 // len(motif) + 1))[:65536]
    envoye = 0
    while envoye < taille and time.monotonic() < fin:
        n = min(len(bloc), taille - envoye)
        envoyer(c, bloc[:n])
        envoye += n


def pop(c, fin, mode, journal):
    envoyer(c, b"+OK pop\r\n")
    while time.monotonic() < fin:
        ligne = lire_ligne(c, fin)
        journal.write(ligne.decode("latin-1").split(" ")[0].strip() + "\n")
        journal.flush()
        mot = ligne.split(b" ")[0].strip().upper()
        if mot in (b"USER", b"PASS", b"DELE", b"NOOP"):
            envoyer(c, b"+OK\r\n")
        elif mot == b"QUIT":
            envoyer(c, b"+OK bye\r\n")
            return
        elif mot == b"STAT":
            envoyer(c, b"+OK 99999999999 0\r\n" if mode == "pop_stat_enorme"
                    else b"+OK 1 1073741824\r\n")
        elif mot == b"LIST":
            if mode == "pop_gros":
                envoyer(c, b"+OK 1 1073741824\r\n")
            elif mode == "pop_gros_menteur":
                envoyer(c, b"+OK 1 1000\r\n")
            else:
                envoyer(c, b"+OK 1 10\r\n")
        elif mot == b"RETR":
            if mode == "pop_stat_enorme":
                envoyer(c, b"-ERR non\r\n")
                continue
            envoyer(c, b"+OK\r\nSubject: KW/gros\r\n\r\n")
            flux(c, fin, 1024 * MO, b"MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM\r\n")
            envoyer(c, b".\r\n")
        else:
            envoyer(c, b"-ERR inconnu\r\n")


def poignee_en_memoire(c, contexte, fin):
    """The server's side of the handshake through memory buffers: the TLS object, whose records
    are then sent (or dripped) by hand on the raw socket."""
    entree, sortie = ssl.MemoryBIO(), ssl.MemoryBIO()
    tls = contexte.wrap_bio(entree, sortie, server_side=True)
    while True:
        try:
            tls.do_handshake()
            break
        except ssl.SSLWantReadError:
            envoyer(c, sortie.read())
            c.settimeout(max(0.1, fin - time.monotonic()))
            d = c.recv(65536)
            if not d:
                raise ConnectionError("fin")
            entree.write(d)
    envoyer(c, sortie.read())
    return tls, sortie


def servir_tls(c, mode, args, journal, contexte):
    fin = time.monotonic() + args.duree
    if mode == "tls_poignee_muette":
        c.settimeout(max(0.1, fin - time.monotonic()))
        c.recv(65536)
        taire(c, fin)
    elif mode == "tls_goutte":
        tls, sortie = poignee_en_memoire(c, contexte, fin)
        tls.write(b"220 " + b"g" * 60 + b"\r\n")
        for b in sortie.read():
            if time.monotonic() >= fin:
                break
            envoyer(c, bytes([b]))
            time.sleep(args.pas)
    elif mode == "tls_ligne_sans_fin":
        c.settimeout(max(0.1, fin - time.monotonic()))
        t = contexte.wrap_socket(c, server_side=True)
        t.settimeout(max(0.1, fin - time.monotonic()))
        envoyer(t, b"+OK ")
        flux(t, fin, 200 * MO, b"p" * 64)
    else:
        c.settimeout(max(0.1, fin - time.monotonic()))
        t = contexte.wrap_socket(c, server_side=True)
        t.settimeout(None)
        servir(t, mode, args, journal)


def servir(c, mode, args, journal):
    fin = time.monotonic() + args.duree
    if mode == "smtp_continuation":
        flux(c, fin, 20 * MO, b"220-" + b"c" * 70 + b"\r\n")
    elif mode == "smtp_goutte":
        for b in b"220 " + b"g" * 60 + b"\r\n":
            if time.monotonic() >= fin:
                break
            envoyer(c, bytes([b]))
            time.sleep(args.pas)
    elif mode == "pop_accueil_sans_fin":
        envoyer(c, b"+OK ")
        flux(c, fin, 200 * MO, b"p" * 64)
    elif mode == "pop_silence":
        taire(c, fin)
    else:
        pop(c, fin, mode, journal)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--dossier", required=True)
    p.add_argument("--pas", type=float, default=1.0)
    p.add_argument("--duree", type=float, default=30.0)
    p.add_argument("--vie", type=float, default=600.0)
    p.add_argument("--certificat")
    p.add_argument("--cle")
    args = p.parse_args()
    contexte = None
    if args.certificat:
        contexte = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        contexte.load_cert_chain(args.certificat, args.cle)
    ecoute = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    ecoute.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    ecoute.bind(("127.0.0.1", 0))
    ecoute.listen(4)
    chemin_port = os.path.join(args.dossier, "port")
    with open(chemin_port + ".tmp", "w") as f:
        f.write(str(ecoute.getsockname()[1]))
    os.rename(chemin_port + ".tmp", chemin_port)
    fin_vie = time.monotonic() + args.vie
    with open(os.path.join(args.dossier, "journal"), "a") as journal:
        while time.monotonic() < fin_vie:
            ecoute.settimeout(1.0)
            try:
                c, _ = ecoute.accept()
            except socket.timeout:
                continue
            with open(os.path.join(args.dossier, "mode")) as f:
                mode = f.read().strip()
            journal.write("connexion " + mode + "\n")
            journal.flush()
            try:
                if contexte is not None:
                    servir_tls(c, mode, args, journal, contexte)
                else:
                    servir(c, mode, args, journal)
            except (OSError, ConnectionError, ssl.SSLError):
                pass
            finally:
                c.close()


if __name__ == "__main__":
    main()
