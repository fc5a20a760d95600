
z
	net.protodemo"_
Profile
name (	Rname
level (Rlevel
items (Ritems
coins (Rcoinsbproto3