#!/usr/bin/env python3
"""Model of the insurance-company module's formula calculation, written from the rule and not
from the module: three terms in tenths of a cent rounded to cents (a remainder above 4 rounds
up), the lesser of the first two kept at 0 or above, the third term over the overrun.

  modele_formules.py vecteurs          the fixed vectors: "<name> <inputs> => <result>"
  modele_formules.py aleatoire:<seed>:<n>
      n random requests, one line each:
      "<formula> DR TR MRO TC MTM DNR PMSS PA TPS TAPA p1 .. p8 => <amount>"
Inputs of the vectors: DR TR MRO TC MTM DNR PMSS PA TAPA TPS p1 .. p13; a result "ERR" is the
expense below the AMO amount."""
import random
import sys


def tronque(a, b):
    """a / b truncated toward zero."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def pct(p, montant):
    return 0 if p == 0 else tronque(montant * p, 1000)


def arrondi(dixiemes):
    q = tronque(dixiemes, 10)
    return q + (1 if dixiemes - 10 * q > 4 else 0)


def calcul(DR, TR, MRO, TC, MTM, DNR, PMSS, PA, TAPA, TPS, p):
    p = [0] + list(p)
    m = 1 if p[9] != 0 else TPS
    if DR < MRO:
        return "ERR"
    TM = TR - MRO if p[6] != 0 else 0
    a = DR - MRO - TAPA * PA
    t1 = a if a > 0 else 0
    if p[1] != 0:
        t1 = min(t1, p[1])
    s = (pct(p[2], DR) + pct(p[3], TR) + pct(p[4], MRO) + pct(p[5], PMSS) + pct(p[6], TM)
         + p[7] * 10 + pct(p[8], TC))
    t2 = arrondi(s)
    l = max(min(t1, t2), 0)
    g = p[1] if (p[1] != 0 and DR - MRO >= p[1]) else DR - MRO
    g = min(g, t2) + MRO - TR
    h = max(min(DR - TR - DNR, g), 0)
    b = max(min(g - DNR, DR), 0)
    t3 = arrondi(pct(p[10], TR - MRO - MTM) + pct(p[11], h) + pct(p[12], b))
    return m * t3 if 0 < t3 <= l else m * l


def p13(**k):
    p = [0] * 13
    for nom, v in k.items():
        p[int(nom[1:]) - 1] = v
    return p


VECTEURS = [
    # name, DR TR MRO TC MTM DNR PMSS PA TAPA TPS, parameters
    ("base_2900", (10000, 8000, 7000, 0, 0, 0, 0, 100, 1, 1), p13(p2=10000)),
    ("plafond_2000", (10000, 8000, 7000, 0, 0, 0, 0, 100, 1, 1), p13(p1=2000, p2=10000)),
    # G = 1000 shows through the overrun from below at 100 %: B = min(G - DNR, DR) = 1000.
    ("plafond_g_1000", (10000, 8000, 7000, 0, 0, 0, 0, 100, 1, 1), p13(p1=2000, p2=10000, p12=10000)),
    ("s_12345", (12345, 0, 0, 0, 0, 0, 0, 0, 0, 1), p13(p2=1000)),
    ("s_12344", (12344, 0, 0, 0, 0, 0, 0, 0, 0, 1), p13(p2=1000)),
    ("s_moins_15", (15000, 0, 0, 0, 0, 0, 0, 0, 0, 1), p13(p2=-1)),
    # with a third term, S = -15 (T2 = -1) is seen through G: the overrun base falls by 1.
    ("s_moins_15_g", (15000, 100, 0, 0, 0, 0, 0, 0, 0, 1), p13(p2=-1, p12=10000)),
    ("tps_0", (10000, 8000, 7000, 0, 0, 0, 0, 0, 0, 0), p13(p2=10000)),
    ("tps_0_tatp", (10000, 8000, 7000, 0, 0, 0, 0, 0, 0, 0), p13(p2=10000, p9=1)),
    ("dr_inferieur_mro", (6000, 8000, 7000, 0, 0, 0, 0, 0, 0, 1), p13(p2=10000)),
    ("dr_egal_mro", (7000, 8000, 7000, 0, 0, 0, 0, 0, 0, 1), p13(p2=10000)),
    ("tous_termes", (20000, 9000, 6300, 8500, 500, 1000, 329000, 250, 1, 1),
     p13(p1=15000, p2=2000, p3=1500, p4=1000, p5=100, p6=3000, p7=12, p8=500, p10=5000,
         p11=4000, p12=3000)),
]


def vecteurs():
    for nom, e, p in VECTEURS:
        r = calcul(*e, p)
        print(nom, " ".join(str(x) for x in list(e) + p), "=>", r)


def aleatoire(graine, n):
    rnd = random.Random(graine)
    for _ in range(n):
        formule = rnd.choice(["010", "011"])
        MRO = rnd.randint(0, 50000)
        DR = MRO + rnd.randint(0, 200000)
        TR = rnd.randint(0, DR + 1000)
        TC = rnd.randint(0, 100000)
        MTM = rnd.randint(0, 20000)
        DNR = rnd.randint(0, 30000)
        PMSS = rnd.choice([0, 329000, 366000])
        PA = rnd.choice([0, 100, 250])
        TPS = rnd.choice([0, 1, 1, 1])
        tapa_acte = rnd.randint(0, 1)
        p = [rnd.choice([0, rnd.randint(0, 60000)])]                    # ceiling
        p += [rnd.choice([0, rnd.randint(0, 30000)]) for _ in range(5)]  # DR TR RO PMSS TM
        p += [rnd.choice([0, rnd.randint(0, 5000)])]                    # flat amount
        p += [rnd.choice([0, rnd.randint(0, 30000)])]                   # TC
        fixes = [0, 0, 0, 0, 0] if formule == "010" else [1, 5000, 3000, 2000, 1]
        TAPA = tapa_acte if fixes[4] else 0
        r = calcul(DR, TR, MRO, TC, MTM, DNR, PMSS, PA, TAPA, TPS, p + fixes)
        print(formule, DR, TR, MRO, TC, MTM, DNR, PMSS, PA, TPS, tapa_acte,
              " ".join(str(x) for x in p), "=>", r)


if __name__ == "__main__":
    a = sys.argv[1] if len(sys.argv) > 1 else "vecteurs"
    if a == "vecteurs":
        vecteurs()
    elif a.startswith("aleatoire:"):
        _, g, n = a.split(":")
        aleatoire(int(g), int(n))
    else:
        sys.exit("usage: modele_formules.py vecteurs | aleatoire:<seed>:<n>")
